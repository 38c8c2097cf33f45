#!/usr/bin/env python3
"""Writes the MESH file of a 3-D block of NX x NY x NZ unit cubes, of any size up to 4,665,600
elements (the mesh maker's naming rules stop far earlier): element names are three characters
counting in base 36 and a two-digit number, as the deck's element fields (A3,I2) read them.

  block_mesh.py DIR NX NY NZ     -> DIR/MESH
"""
import sys

DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"


def name(k):
    s, q = "%2d" % (k % 100), k // 100
    for _ in range(3):
        s = DIGITS[q % 36] + s
        q //= 36
    return s


def e(v):
    """A value as the mesh files write it: 0.1234E+01."""
    if v == 0.0:
        return "0.0000E+00"
    m, x = abs(v), 0
    while m >= 1.0:
        m, x = m / 10.0, x + 1
    while m < 0.1:
        m, x = m * 10.0, x - 1
    t = ("%.4f" % m)
    if t == "1.0000":
        t, x = "0.1000", x + 1
    t = t[1:] if v < 0 else t
    return ("-" if v < 0 else "") + t + "E" + ("%+03d" % x)


def main():
    d, nx, ny, nz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    idx = lambda i, j, k: (i * ny + j) * nz + k
    out = ["ELEME"]
    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                out.append(name(idx(i, j, k)) + " " * 10 + "    1" + e(1.0) + e(1.0) + " " * 10 +
                           e(i + 0.5) + e(j + 0.5) + e(-(k + 0.5)))
    out += ["     ", "CONNE"]
    for i in range(nx):
        for j in range(ny):
            for k in range(nz):
                a = name(idx(i, j, k))
                if i + 1 < nx:
                    out.append(a + name(idx(i + 1, j, k)) + " " * 19 + "1" + e(0.5) + e(0.5) + e(1.0))
                if j + 1 < ny:
                    out.append(a + name(idx(i, j + 1, k)) + " " * 19 + "2" + e(0.5) + e(0.5) + e(1.0) +
                               e(0.0))
                if k + 1 < nz:
                    out.append(a + name(idx(i, j, k + 1)) + " " * 19 + "3" + e(0.5) + e(0.5) + e(1.0) +
                               e(1.0))
    out += ["     ", ""]
    open(d + "/MESH", "w").write("\n".join(out))


if __name__ == "__main__":
    main()
