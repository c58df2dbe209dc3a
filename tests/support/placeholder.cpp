// Keeps the test support library non-empty before any fixture writer exists.
namespace support {
int placeholder_anchor = 0;
}
