#!/usr/bin/env python3
"""Topology of reconstructed noisy spheres and tori: edges by triangle count and Euler
characteristic of the raw (-S) and the final mesh, one table row per shape.

    bench/topology_table.py [--qorvel build/qorvel] [--points 200000] [--keep DIR] [--only NAME]

Clouds are drawn with a fixed seed: a unit sphere and a torus (radii 1 and 0.4), uniform on the
surface, moved along the surface normal by Gaussian noise whose standard deviation is the given
share of the (major) radius. Each cloud is reconstructed twice with the default options, once with
-S; the meshes are read back and counted here, so the table needs nothing but numpy.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

SHAPES = [("sphere", 0.002), ("sphere", 0.003), ("sphere", 0.005), ("sphere", 0.01), ("torus", 0.002), ("torus", 0.005), ("torus", 0.01)]


def sphere_cloud(n, noise, rng):
    p = rng.normal(size=(n, 3))
    p /= np.linalg.norm(p, axis=1)[:, None]
    return p * (1.0 + noise * rng.normal(size=n))[:, None]


def torus_cloud(n, noise, rng, big=1.0, small=0.4):
    # Area-uniform: accept the tube angle with probability proportional to the local ring radius.
    u, v = [], []
    while len(u) < n:
        uu = rng.uniform(0, 2 * np.pi, n)
        vv = rng.uniform(0, 2 * np.pi, n)
        keep = rng.uniform(0, big + small, n) < big + small * np.cos(vv)
        u.extend(uu[keep])
        v.extend(vv[keep])
    u, v = np.array(u[:n]), np.array(v[:n])
    rr = small + noise * big * rng.normal(size=n)
    ring = big + rr * np.cos(v)
    return np.stack([ring * np.cos(u), ring * np.sin(u), rr * np.sin(v)], axis=1)


def read_ply(path):
    with open(path, "rb") as f:
        header = []
        while True:
            line = f.readline().decode("ascii").strip()
            header.append(line)
            if line == "end_header":
                break
        counts = {}
        props = {}
        element = None
        fmt = "ascii"
        for line in header:
            w = line.split()
            if w[0] == "format":
                fmt = w[1]
            elif w[0] == "element":
                element = w[1]
                counts[element] = int(w[2])
                props[element] = []
            elif w[0] == "property":
                props[element].append(w[1:])
        nv, nf = counts.get("vertex", 0), counts.get("face", 0)
        types = {"float": "<f4", "double": "<f8", "uchar": "u1", "uint8": "u1", "int": "<i4", "uint": "<u4"}
        if fmt == "ascii":
            rest = f.read().decode("ascii").split("\n")
            faces = np.array([[int(x) for x in l.split()[1:4]] for l in rest[nv : nv + nf]], dtype=np.int64)
            return nv, faces.reshape(-1, 3)
        vdt = np.dtype([("p%d" % i, types[p[0]]) for i, p in enumerate(props["vertex"])])
        f.read(vdt.itemsize * nv)
        fdt = np.dtype([("n", "u1"), ("i", "<i4", (3,))])
        faces = np.frombuffer(f.read(fdt.itemsize * nf), dtype=fdt)
        assert (faces["n"] == 3).all()
        return nv, faces["i"].astype(np.int64)


def topology(path):
    nv, faces = read_ply(path)
    used = np.unique(faces)
    e = np.sort(np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]]), axis=1)
    _, deg = np.unique(e[:, 0] * (nv + 1) + e[:, 1], return_counts=True)
    return {
        "border": int((deg == 1).sum()),
        "nonmanifold": int((deg >= 3).sum()),
        "euler": int(len(used) - len(deg) + len(faces)),
        "triangles": int(len(faces)),
    }


def run(qorvel, cloud, out, extra, log):
    with open(log, "w") as f:
        code = subprocess.call([qorvel, "-r", cloud, "-o", out] + extra, stdout=f, stderr=subprocess.STDOUT)
    if code != 0:
        sys.exit("qorvel failed (%d), see %s" % (code, log))
    return topology(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qorvel", default=os.path.join(os.path.dirname(__file__), "..", "build", "qorvel"))
    ap.add_argument("--points", type=int, default=200000)
    ap.add_argument("--keep", help="folder for clouds, meshes and logs (default: a temporary one)")
    ap.add_argument("--only", help="run only shapes whose label contains this text")
    args = ap.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="qorvel_topology_")
    os.makedirs(folder, exist_ok=True)
    print("| shape | points | raw border | raw non-manifold | raw Euler | final border | final non-manifold | final Euler |")
    print("|---|---|---|---|---|---|---|---|")
    for shape, noise in SHAPES:
        label = "%s %.1f%%" % (shape, noise * 100)
        if args.only and args.only not in label:
            continue
        rng = np.random.default_rng(19)
        pts = (sphere_cloud if shape == "sphere" else torus_cloud)(args.points, noise, rng)
        stem = os.path.join(folder, "%s_%g" % (shape, noise * 1000))
        np.savetxt(stem + ".xyz", pts, fmt="%.7f")
        raw = run(args.qorvel, stem + ".xyz", stem + "_raw.ply", ["-S"], stem + "_raw.log")
        fin = run(args.qorvel, stem + ".xyz", stem + "_final.ply", [], stem + "_final.log")
        print("| %s | %d | %d | %d | %d | %d | %d | %d |" % (label, args.points, raw["border"], raw["nonmanifold"],
              raw["euler"], fin["border"], fin["nonmanifold"], fin["euler"]), flush=True)


if __name__ == "__main__":
    main()
