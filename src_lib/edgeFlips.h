// Edge flips of the coordinate mesh: the flip itself and the annealing pass behind the exported
// edgeFlips and edgeFlipsSimA (qorvel_api_functions.h).
//
// Greedy flipping takes the largest gain first and scores a queued edge again only when it
// reaches the head of the queue, instead of updating the neighbours of every flip. Annealing
// shuffles its candidates and also takes flips that cost a little, with a probability that
// falls with the temperature, to get out of arrangements that no single gainful flip improves.
#pragma once

#include <cstdint>
#include <vector>

#include "velth_tools/QuadHeap.h"

namespace VELTH_QORVEL
{

class REdge;
class RMesh;
class RTriangle;

// Replaces the edge by the other diagonal of its two triangles, keeping their orientation, and
// returns the new edge; null when refused (no two alive triangles, the diagonal exists already,
// or it would run (nearly) through an end of the old edge). Both triangles may be given, or
// neither (then the edge's two alive triangles are taken).
REdge* tryFlipEdge(REdge* pRE, RMesh* pRMesh, RTriangle* pRT0, RTriangle* pRT1);

// One annealing pass: every edge with a gain, and every other edge with probability
// exp(energy / temperature), is flipped in a random order if the flip is still possible.
void edgeFlipsSimA(RMesh* pRMesh, double temperature);

// The queue of greedy flipping: largest energy first, equal energies in the order they came (the
// order of a multimap with equal keys), without a tree node per entry.
class FlipQueue
{
public:
    void push(double energy, REdge* pRE);
    bool empty() const
    {
        return heap.empty();
    }
    // Removes the first entry.
    REdge* pop(double& energy);

private:
    struct Entry
    {
        double energy;
        uint64_t arrival;
        REdge* pRE;
    };
    // Heap order: the entry that comes later is the smaller one.
    struct Func_later
    {
        bool operator()(const Entry& a, const Entry& b) const
        {
            if (a.energy != b.energy) return a.energy < b.energy;
            return a.arrival > b.arrival;
        }
    };
    // Arrival numbers are unique, so the tops come in the order of any heap.
    VELTH_TOOLS::QuadHeap<Entry, Func_later> heap;
    uint64_t numArrived = 0;
};

// The temperatures of the annealing passes, from 0.018 down to the first one not above 0.001.
std::vector<double> annealingTemperatures();

} // namespace VELTH_QORVEL
