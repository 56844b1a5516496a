// Reconstructs a generated sphere through the installed library and checks that the result is a
// closed sphere: every edge shared by two triangles, Euler characteristic 2, vertices on the
// sphere. Exit status 0 when it is, 1 otherwise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>
#include <vector>

#include "qorvel_api.h"

// Feeds a spiral cloud to reconstruct_auto and reduces the returned index triples to a sorted edge
// list, whose runs of equal pairs give the edge count and the sharing defects. The vertex
// positions give the largest radial error. The figures are printed before the verdict, so a failed
// run still shows which condition broke.
int main()
{
    using namespace VELTH_QORVEL;
    int major(0), minor(0);
    getVersion(major, minor);

    // Evenly spread points on a sphere of radius 2 (golden-angle spiral).
    const double radius(2.0);
    const int numPoints(20000);
    const double pi(std::acos(-1.0));
    const double goldenAngle(pi * (3.0 - std::sqrt(5.0)));
    std::vector<Point3> vCloud;
    vCloud.reserve(numPoints);
    for (int i = 0; i < numPoints; ++i) {
        // The half step keeps z strictly between -1 and 1: i = 0 gives 1 - 0.00005 = 0.99995, so
        // no point lands on a pole.
        const double z(1.0 - 2.0 * (i + 0.5) / numPoints);
        const double r(std::sqrt(1.0 - z * z));
        const double phi(goldenAngle * i);
        vCloud.emplace_back(radius * r * std::cos(phi), radius * r * std::sin(phi), radius * z);
    }

    MeshPtr pMesh(reconstruct_auto(vCloud, 2.0, 1));
    if (!pMesh) {
        std::cout << "qorvel_host: no mesh\n";
        destroySingletons();
        return 1;
    }
    std::vector<Point3*> vP;
    std::vector<int> vI;
    pMesh->getVertexIndexData(vP, vI);

    std::vector<std::pair<int, int>> vEdges;
    for (size_t t = 0; t + 2 < vI.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const int a(vI[t + k]), b(vI[t + (k + 1) % 3]);
            // Smaller index first, so sides 3-7 and 7-3 of neighbouring triangles become equal
            // pairs and sort together.
            vEdges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(vEdges.begin(), vEdges.end());
    int64_t numEdges(0), numOtherEdges(0);
    for (size_t i = 0; i < vEdges.size();) {
        // j stops after the last pair equal to pair i, so j - i counts the triangle sides on that
        // edge: 1 at a border, 2 where closed.
        size_t j(i);
        while (j < vEdges.size() && vEdges[j] == vEdges[i]) ++j;
        ++numEdges;
        if (j - i != 2) ++numOtherEdges;
        i = j;
    }
    double maxOff(0.0);
    for (const Point3* p : vP) {
        const double d(std::sqrt(p->x() * p->x() + p->y() * p->y() + p->z() * p->z()));
        maxOff = std::max(maxOff, std::fabs(d - radius));
    }
    const int64_t numTriangles(static_cast<int64_t>(vI.size() / 3));
    const int64_t euler(static_cast<int64_t>(vP.size()) - numEdges + numTriangles);
    std::cout << "qorvel_host: library " << major << "." << minor << ", " << vP.size() << " vertices, "
              << numTriangles << " triangles, " << numOtherEdges << " edges not shared by two triangles, euler "
              << euler << ", largest distance from the sphere " << maxOff << "\n";
    // vP holds pointers obtained from the mesh, so positions are read only before this release.
    pMesh.reset();
    destroySingletons();
    // The distance limit is 0.05 * 2 = 0.1.
    const bool bSphere(numTriangles > 0 && numOtherEdges == 0 && euler == 2 && maxOff < 0.05 * radius);
    std::cout << (bSphere ? "qorvel_host: closed sphere\n" : "qorvel_host: not a closed sphere\n");
    return bSphere ? 0 : 1;
}
