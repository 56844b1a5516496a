// Expectations on the shape of an optimised mesh, kept out of meshOptFixtures.h, which the
// benchmarks include without GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "helpers/meshOptFixtures.h"

namespace qorvel_test
{

// A closed surface of sphere topology: every edge has two triangles, and V - E + T = 2.
inline void expectClosedSphereShape(const MeshShape& shape)
{
    EXPECT_EQ(0u, shape.numBorder);
    EXPECT_EQ(0u, shape.numNonManifold);
    EXPECT_EQ(2, shape.euler);
}

} // namespace qorvel_test
