/*
 * Runs queued jobs on worker threads, with one pool per nesting level. A thread-local level number
 * selects the pool in getLevelPool, and a new worker sets its own number before it enters
 * workerLoop. Workers pop jobs until the queue is empty, then sleep on wakeCv under poolMtx, the
 * mutex that push also takes to notify. After stopAndJoin sets bDone, workers still drain the
 * queue before they leave.
 */
#include "thread_pool.h"

#include <map>

#include "tools.h"

namespace VELTH_QORVEL
{

namespace
{
thread_local int threadLayer(0);
}

thread_pool::thread_pool(int n)
{
    resize(n);
}

thread_pool::~thread_pool()
{
    stopAndJoin();
}

int thread_pool::getSetLayer(int value)
{
    if (value != -99) threadLayer = value;
    return threadLayer;
}

void thread_pool::resize(int n)
{
    if (bDone || bStop) return;
    const int oldSize(size());
    vThreads.resize(n);
    vStopFlags.resize(n);
    for (int i = oldSize; i < n; ++i) {
        vStopFlags[i] = std::make_shared<std::atomic<bool>>(false);
        set_thread(i);
    }
}

void thread_pool::set_thread(int i)
{
    std::shared_ptr<std::atomic<bool>> pStopFlag(vStopFlags[i]);
    // Read on the creating thread: inside the lambda it would give the new thread's own 0. A pool
    // created at level 1 gets workers at level 2.
    const int creatorLayer(getSetLayer(-99));
    vThreads[i].reset(new std::thread([this, i, pStopFlag, creatorLayer]() {
        getSetLayer(creatorLayer + 1);
        workerLoop(i, pStopFlag);
    }));
}

void thread_pool::workerLoop(int i, std::shared_ptr<std::atomic<bool>> pStopFlag)
{
    std::function<void(int)>* pTask(nullptr);
    bool bHaveTask(taskQueue.tryPop(pTask));
    while (true) {
        while (bHaveTask) {
            // Deleted even when the task throws: the packaged task keeps the exception.
            std::unique_ptr<std::function<void(int)>> pOwned(pTask);
            (*pOwned)(i);
            pOwned.reset();
            if (*pStopFlag) return;
            bHaveTask = taskQueue.tryPop(pTask);
        }
        std::unique_lock<std::mutex> lock(poolMtx);
        ++numWaiting;
        while (true) {
            // Tried again under poolMtx: push queues the job before it locks this mutex to notify,
            // so the job is either found here or its notify comes after wait has released the
            // mutex.
            bHaveTask = taskQueue.tryPop(pTask);
            if (bHaveTask) break;
            if (bDone || *pStopFlag) {
                --numWaiting;
                return;
            }
            wakeCv.wait(lock);
        }
        --numWaiting;
    }
}

void thread_pool::stopAndJoin()
{
    if (bDone || bStop) return;
    bDone = true;
    {
        // The lock waits out a worker that is between its bDone test and its wait. Without it that
        // worker could miss the wake-up, and join would never return.
        std::unique_lock<std::mutex> lock(poolMtx);
        wakeCv.notify_all();
    }
    for (auto& pThread : vThreads) {
        if (pThread && pThread->joinable()) pThread->join();
    }
    // Only a pool without workers can still hold tasks here.
    std::function<void(int)>* pTask(nullptr);
    while (taskQueue.tryPop(pTask)) delete pTask;
    vThreads.clear();
    vStopFlags.clear();
}

thread_pool* thread_pool::getLevelPool(bool destroy)
{
    static std::map<int, thread_pool*> mLevelPool;
    static std::mutex mtx;
    std::lock_guard<std::mutex> lock(mtx);
    if (destroy) {
        for (auto& entry : mLevelPool) delete entry.second;
        mLevelPool.clear();
        return nullptr;
    }
    const int key(getSetLayer(-99));
    auto it(mLevelPool.find(key));
    if (it != mLevelPool.end()) return it->second;
    thread_pool* pPool(new thread_pool(static_cast<int>(hardwareThreads())));
    mLevelPool[key] = pPool;
    return pPool;
}

void waitAllRethrow(std::vector<std::future<void>>& vFutures)
{
    // All tasks end before anything is rethrown, so none still uses the caller's data while the
    // stack unwinds.
    for (auto& fut : vFutures) fut.wait();
    std::exception_ptr pFirst;
    for (auto& fut : vFutures) {
        try {
            fut.get();
        } catch (...) {
            if (!pFirst) pFirst = std::current_exception();
        }
    }
    if (pFirst) std::rethrow_exception(pFirst);
}

} // namespace VELTH_QORVEL
