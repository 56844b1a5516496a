// Progress tree: one root per calling thread, weighted stages below it, reports to the
// thread's subscriber.
//
// A stage's report step is sized from its share of the root so that a whole operation sends
// about 200 reports; counting a step between two reports takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "ProgressBase.h"

namespace VELTH_QORVEL
{

class Progress
{
public:
    Progress(const std::string& name, double weight, Progress* pParent);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Declares a stage with its share among its siblings; an existing stage stays unchanged.
    // Stages can only be declared under a named node (not "empty").
    void createChild(const std::string& name, double weight);

    // The stage of that name (declared with weight 10 when missing) set up for n steps. A
    // stage that has counted steps already keeps its fraction while its work grows by n.
    // The pointer is valid until the root is reset.
    Progress* getChildProgressSetTodo(const std::string& name, size_t n);

    // Counting is reserved to the thread that owns the root.
    void incProgressByOne()
    {
        incProgressBy(1);
    }
    void incProgressBy(uint64_t n)
    {
        if (n == 0) return;
        sinceReport += n;
        if (n > numSteps - numDone) {
            // Past the end every call reports; the root sends only if the fraction changed.
            numDone = numSteps;
        } else {
            numDone += n;
            if (sinceReport < reportStep && numDone != numSteps) return;
        }
        report();
    }

    // Completes this node and every stage below it; with report, the root's new fraction
    // goes to the subscriber unless it was the last one sent.
    void setDone(bool report);

    double getFrac();

    // Makes a root idle for the next operation; the subscriber stays.
    void reset();

    // Sends the root's fraction to the subscriber while every mutex of the tree is held.
    void broadcast();

    void setSubscriber(ProgressBase* pNewSubscriber);

    ProgressBase* getSubscriber() const
    {
        return pSubscriber;
    }
    double getWeight() const
    {
        return weight;
    }
    uint64_t getNumSteps() const
    {
        return numSteps;
    }
    uint64_t getNumDone() const
    {
        return numDone;
    }
    uint64_t getReportStep() const
    {
        return reportStep;
    }

    // The names from the root down to the stage that sent the root's latest report, joined by
    // '/'; empty before the first. Lets a benchmark attribute time to stages.
    std::string getReporterPath();

private:
    std::map<std::string, Progress*> mNameKids;

public:
    // Operations name their root directly; a root called "empty" is idle.
    std::string name;

private:
    class TreeLock;

    void report();
    void sendFromRoot();
    void deleteKids();
    void lockTree();
    void unlockTree();
    Progress* getRoot();

    double weight;
    ProgressBase* pSubscriber;
    Progress* pParent;
    std::recursive_mutex nodeMtx;
    uint64_t numSteps;
    uint64_t numDone;
    uint64_t reportStep;
    uint64_t sinceReport;
    double lastSent;
    Progress* pLastReporter;
};

template <typename T> class ThreadSingleton;

// The registry of the per-thread roots; it owns them.
template <> class ThreadSingleton<Progress>
{
public:
    // The calling thread's root, created (named "empty") on its first call; never null.
    static Progress* getInstance();

    static bool hasInstance(std::thread::id id);

private:
    friend class Cleanup;
    class ThreadEndGuard;

    static void removeInstance(std::thread::id id);

    static std::map<std::thread::id, Progress*> m;
    static std::mutex mtx;
    // Set once the roots are cleaned up at exit; from then on a thread that ends must not
    // touch the registry or its mutex, which are about to be destroyed. The flag itself is
    // constant-initialised and trivially destructible, so it can still be read then.
    static std::atomic<bool> bClosed;
};

// Deletes every thread's root when the process ends or the library is unloaded.
class Cleanup
{
public:
    ~Cleanup();
};

} // namespace VELTH_QORVEL
