#!/usr/bin/env python3
"""Writes samples/torus.ply: a coloured, slightly noisy torus scan (ASCII PLY) for the demo."""
import math
import os
import random

random.seed(11)
R, r = 1.0, 0.35
points = []
nu, nv = 160, 60
for i in range(nu):
    for j in range(nv):
        u = 2 * math.pi * (i + random.random() * 0.5) / nu
        v = 2 * math.pi * (j + random.random() * 0.5) / nv
        rr = r * (1 + random.uniform(-0.004, 0.004))
        x = (R + rr * math.cos(v)) * math.cos(u)
        y = (R + rr * math.cos(v)) * math.sin(u)
        z = rr * math.sin(v)
        red = int(127 + 127 * math.cos(u))
        green = int(127 + 127 * math.sin(v))
        blue = 200
        points.append((x, y, z, red, green, blue))

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "torus.ply")
with open(path, "w") as f:
    f.write("ply\nformat ascii 1.0\ncomment qorvel demo sample: coloured torus scan\n")
    f.write("element vertex %d\n" % len(points))
    f.write("property float x\nproperty float y\nproperty float z\n")
    f.write("property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n")
    for p in points:
        f.write("%.6f %.6f %.6f %d %d %d\n" % p)
