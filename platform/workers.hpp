// The threads a conversion makes its frames with.
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace workers {

// The cores this process may run on (at least 1).
int available_cores();

// COUNT threads, each running WORK(worker) with its own number 0 to COUNT - 1.
// Before they are joined (at the end of the crew's life) STOP is called, which
// must make every WORK return soon.
class Crew {
public:
    Crew(int count, const std::function<void(int worker)>& work, std::function<void()> stop);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

private:
    std::function<void()> stop_;
    std::vector<std::thread> threads_;
};

}  // namespace workers
