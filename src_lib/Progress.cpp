#include "Progress.h"

#include <algorithm>
#include <cmath>

#include "tools.h"

namespace VELTH_QORVEL
{

ProgressBase::~ProgressBase() = default;

void subscribe(ProgressBase* pSubscriber)
{
    if (pSubscriber == nullptr) return;
    Progress* pProgress(ThreadSingleton<Progress>::getInstance());
    QASSERT(pProgress!=NULL);
    pProgress->setSubscriber(pSubscriber);
}

Progress::Progress(const std::string& name_, double weight_, Progress* pParent_)
    : name(name_), weight(weight_), pSubscriber(nullptr), pParent(pParent_), numSteps(1), numDone(0),
      reportStep(1), sinceReport(0), lastSent(-1.0), pLastReporter(nullptr)
{
}

Progress::~Progress()
{
    deleteKids();
}

void Progress::deleteKids()
{
    for (auto& nameKid : mNameKids) {
        // A stale stage pointer kept by a caller then shows what happened to it.
        nameKid.second->name = "invalid";
        delete nameKid.second;
    }
    mNameKids.clear();
}

void Progress::createChild(const std::string& name_, double weight_)
{
    QASSERT(this->name!="empty");
    std::lock_guard<std::recursive_mutex> lock(nodeMtx);
    if (mNameKids.find(name_) != mNameKids.end()) return;
    mNameKids.emplace(name_, new Progress(name_, weight_, this));
}

Progress* Progress::getChildProgressSetTodo(const std::string& name_, size_t n)
{
    // A node with stages takes its fraction from them; 0 steps would pin it at 1.
    if (numSteps == 0) numSteps = 1;
    std::lock_guard<std::recursive_mutex> lock(nodeMtx);
    auto q_it(mNameKids.find(name_));
    if (q_it == mNameKids.end()) {
        createChild(name_, 10.0);
        q_it = mNameKids.find(name_);
    }
    QASSERT(q_it!=mNameKids.end());
    Progress* pKid(q_it->second);
    std::lock_guard<std::recursive_mutex> kidLock(pKid->nodeMtx);

    if (pKid->numDone != 0) {
        // Declared again after progressing: the work grows but the fraction reached stays.
        const double frac(pKid->getFrac());
        pKid->numSteps = n + pKid->numDone;
        pKid->numDone = static_cast<uint64_t>(static_cast<double>(pKid->numSteps) * frac);
        if (pKid->numDone != 0) {
            pKid->reportStep = std::max<uint64_t>(pKid->reportStep, 1);
            return pKid;
        }
    } else {
        pKid->numSteps = n;
    }

    // One report of this stage should move the parent's fraction by about 1/200.
    const uint64_t N(pKid->numSteps);
    double sumWeights(0.0);
    for (const auto& nameKid : mNameKids) sumWeights += nameKid.second->weight;
    uint64_t step(0);
    if (pKid->weight > 0.0 && sumWeights > 0.0) {
        double s(std::ceil((sumWeights / pKid->weight) * (static_cast<double>(N) / 200.0)));
        // A stage too small for one report step still reports at three quarters and at its end.
        if (s > static_cast<double>(N)) s = std::ceil(0.75 * static_cast<double>(N));
        step = static_cast<uint64_t>(s);
    } else {
        step = N / 200;
    }
    pKid->reportStep = step == 0 ? 1 : step;
    return pKid;
}

// A report holds every mutex of its tree, taken in pre-order (a node, then its stages in map
// order): the order in which getFrac and getChildProgressSetTodo take them too, so that no two
// paths ever take the same pair of mutexes in opposite orders.
class Progress::TreeLock
{
public:
    explicit TreeLock(Progress* pRoot_) : pRoot(pRoot_)
    {
        pRoot->lockTree();
    }
    ~TreeLock()
    {
        pRoot->unlockTree();
    }
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    Progress* pRoot;
};

void Progress::lockTree()
{
    nodeMtx.lock();
    for (auto& nameKid : mNameKids) nameKid.second->lockTree();
}

void Progress::unlockTree()
{
    for (auto it = mNameKids.rbegin(); it != mNameKids.rend(); ++it) it->second->unlockTree();
    nodeMtx.unlock();
}

Progress* Progress::getRoot()
{
    Progress* pRoot(this);
    while (pRoot->pParent != nullptr) pRoot = pRoot->pParent;
    return pRoot;
}

void Progress::report()
{
    Progress* pRoot(getRoot());
    TreeLock lock(pRoot);
    sinceReport = 0;
    pRoot->pLastReporter = this;
    pRoot->sendFromRoot();
}

std::string Progress::getReporterPath()
{
    TreeLock lock(this);
    std::string path;
    for (const Progress* p(pLastReporter); p != nullptr; p = p->pParent)
        path = p->name + (path.empty() ? "" : "/") + path;
    return path;
}

void Progress::broadcast()
{
    Progress* pRoot(getRoot());
    TreeLock lock(pRoot);
    pRoot->sendFromRoot();
}

void Progress::sendFromRoot()
{
    const double frac(getFrac());
    // Written so that a NaN counts as a change.
    if (frac == lastSent) return;
    lastSent = frac;
    if (pSubscriber != nullptr) pSubscriber->update(name, frac);
}

void Progress::setDone(bool bReport)
{
    if (mNameKids.empty()) {
        numDone = numSteps;
    } else {
        for (auto& nameKid : mNameKids) nameKid.second->setDone(false);
    }
    if (bReport) broadcast();
}

double Progress::getFrac()
{
    std::lock_guard<std::recursive_mutex> lock(nodeMtx);
    if (numSteps == 0) return 1.0;
    if (!mNameKids.empty()) {
        double sumWeighted(0.0), sumWeights(0.0);
        for (const auto& nameKid : mNameKids) {
            sumWeighted += nameKid.second->weight * nameKid.second->getFrac();
            sumWeights += nameKid.second->weight;
        }
        return sumWeighted / sumWeights;
    }
    return std::min(1.0, static_cast<double>(numDone) / static_cast<double>(numSteps));
}

void Progress::reset()
{
    deleteKids();
    name = "empty";
    numSteps = 1;
    numDone = 0;
    reportStep = 1;
    sinceReport = 0;
    lastSent = -1.0;
    pLastReporter = nullptr;
}

void Progress::setSubscriber(ProgressBase* pNewSubscriber)
{
    std::lock_guard<std::recursive_mutex> lock(nodeMtx);
    pSubscriber = pNewSubscriber;
}

// Lives in each thread that has a root and removes that root when the thread ends, so that
// a later thread given the same id starts idle and without the old thread's subscriber.
// It holds no data: MinGW releases a thread's thread-local storage before the destructors of
// its thread-local objects run, so the destructor asks for the id instead of reading it.
class ThreadSingleton<Progress>::ThreadEndGuard
{
public:
    ThreadEndGuard() = default;
    ~ThreadEndGuard()
    {
        removeInstance(std::this_thread::get_id());
    }
    ThreadEndGuard(const ThreadEndGuard&) = delete;
    ThreadEndGuard& operator=(const ThreadEndGuard&) = delete;
};

// Definition order matters: the registry is built before cleanupDummy and so destroyed after
// it. The main thread's guard runs at exit before any of them.
std::map<std::thread::id, Progress*> ThreadSingleton<Progress>::m;
std::mutex ThreadSingleton<Progress>::mtx;
std::atomic<bool> ThreadSingleton<Progress>::bClosed(false);

Progress* ThreadSingleton<Progress>::getInstance()
{
    std::lock_guard<std::mutex> lock(mtx);
    const std::thread::id id(std::this_thread::get_id());
    auto it(m.find(id));
    if (it != m.end()) return it->second;
    Progress* pRoot(new Progress("empty", 1.0, nullptr));
    m.emplace(id, pRoot);
    static thread_local ThreadEndGuard guard;
    return pRoot;
}

bool ThreadSingleton<Progress>::hasInstance(std::thread::id id)
{
    std::lock_guard<std::mutex> lock(mtx);
    return m.find(id) != m.end();
}

void ThreadSingleton<Progress>::removeInstance(std::thread::id id)
{
    if (bClosed.load()) return;
    std::lock_guard<std::mutex> lock(mtx);
    if (bClosed.load()) return;
    auto it(m.find(id));
    if (it == m.end()) return;
    delete it->second;
    m.erase(it);
}

Cleanup::~Cleanup()
{
    std::lock_guard<std::mutex> lock(ThreadSingleton<Progress>::mtx);
    for (auto& idRoot : ThreadSingleton<Progress>::m) delete idRoot.second;
    ThreadSingleton<Progress>::m.clear();
    ThreadSingleton<Progress>::bClosed.store(true);
}

static Cleanup cleanupDummy;

} // namespace VELTH_QORVEL
