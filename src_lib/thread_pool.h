// Worker pools, one per nesting level of parallel work.
//
// The calling thread is level 0; a pool's workers belong to the level after their creator's.
// A task that parallelises again therefore asks for the next level's pool and never waits on
// the pool it runs in, so nested parallel operations cannot starve each other.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace VELTH_QORVEL
{

// Mutex-guarded FIFO.
template <typename T> class Queue
{
public:
    bool push(const T& value)
    {
        std::lock_guard<std::mutex> lock(queueMtx);
        q.push_back(value);
        return true;
    }

    bool tryPop(T& out)
    {
        std::lock_guard<std::mutex> lock(queueMtx);
        if (q.empty()) return false;
        out = std::move(q.front());
        q.pop_front();
        return true;
    }

private:
    std::deque<T> q;
    std::mutex queueMtx;
};

class thread_pool
{
public:
    explicit thread_pool(int n);
    ~thread_pool();
    thread_pool(const thread_pool&) = delete;
    thread_pool& operator=(const thread_pool&) = delete;

    // With false: the pool of the calling thread's level, created on first use (never null).
    // With true: stops, joins and deletes every pool and returns null; a later call creates new
    // pools. Never call it with true from a worker or while parallel work runs.
    static thread_pool* getLevelPool(bool destroy);

    // The calling thread's nesting level; a value other than -99 sets it first.
    static int getSetLayer(int value);

    // Queues a callable taking the worker id; its result (or exception) arrives in the future.
    // Callers that pass std::ref(task) keep the task alive until the future is ready.
    template <typename F> auto push(F&& f) -> std::future<decltype(f(0))>
    {
        using Result = decltype(f(0));
        auto pTask(std::make_shared<std::packaged_task<Result(int)>>(std::forward<F>(f)));
        std::future<Result> fut(pTask->get_future());
        using Job = std::function<void(int)>;
        std::unique_ptr<Job> pQueued(new Job([pTask](int id) { (*pTask)(id); }));
        taskQueue.push(pQueued.get());
        pQueued.release();
        std::unique_lock<std::mutex> lock(poolMtx);
        wakeCv.notify_one();
        return fut;
    }

    int size() const
    {
        return static_cast<int>(vThreads.size());
    }

private:
    void resize(int n);
    void set_thread(int i);
    void stopAndJoin();
    void workerLoop(int i, std::shared_ptr<std::atomic<bool>> pStopFlag);

    std::vector<std::unique_ptr<std::thread>> vThreads;
    std::vector<std::shared_ptr<std::atomic<bool>>> vStopFlags;
    Queue<std::function<void(int)>*> taskQueue;
    std::atomic<bool> bDone{false};
    std::atomic<bool> bStop{false};
    std::atomic<int> numWaiting{0};
    std::mutex poolMtx;
    std::condition_variable wakeCv;
};

// Waits for every valid future of the list when it leaves scope, also when an exception leaves
// it: the queued tasks refer to the caller's locals. Declared after those locals and the list, it
// ends first. Futures already taken by get() are skipped.
class WaitOnExit
{
public:
    explicit WaitOnExit(std::vector<std::future<void>>& vFutures) : vFutures(vFutures) {}
    ~WaitOnExit()
    {
        for (auto& fut : vFutures) {
            if (fut.valid()) fut.wait();
        }
    }
    WaitOnExit(const WaitOnExit&) = delete;
    WaitOnExit& operator=(const WaitOnExit&) = delete;

private:
    std::vector<std::future<void>>& vFutures;
};

// Waits for every future in order, then collects each result and rethrows the first exception,
// so that a failed task never leaves unfilled output slots to be read as data.
void waitAllRethrow(std::vector<std::future<void>>& vFutures);

} // namespace VELTH_QORVEL
