"""meshio reads the OBJ files our mesh writer makes to the same positions, faces, texture
coordinates and normals."""
import os
import subprocess
import sys
import tempfile

import meshio
import numpy as np

COS_T, SIN_T = 0.5253219888177297, 0.8509035245341184


def height_field(nx, ny, rng):
    """An open surface z = f(x, y): quads, with every third cell cut into two triangles."""
    xs, ys = np.meshgrid(np.arange(nx, dtype=float), np.arange(ny, dtype=float), indexing="ij")
    points = np.column_stack([xs.ravel(), ys.ravel(), rng.uniform(-0.5, 0.5, nx * ny)])
    uvs = np.column_stack([xs.ravel() / (nx - 1), ys.ravel() / (ny - 1)])
    normals = rng.uniform(-1.0, 1.0, (nx * ny, 3))
    faces = []
    for i in range(nx - 1):
        for j in range(ny - 1):
            a, b, c, d = i * ny + j, (i + 1) * ny + j, (i + 1) * ny + j + 1, i * ny + j + 1
            if (i + j) % 3 == 0:
                faces += [[a, b, c], [a, c, d]]
            else:
                faces.append([a, b, c, d])
    return points, uvs, normals, faces


def obj_text(points, uvs, normals, faces):
    lines = ["# height field", "o surface"]
    lines += ["v %.10f %.10f %.10f" % tuple(p) for p in points]
    lines += ["vt %.10f %.10f" % tuple(t) for t in uvs]
    lines += ["vn %.10f %.10f %.10f" % tuple(n) for n in normals]
    lines += ["f " + " ".join("%d/%d/%d" % (k + 1, k + 1, k + 1) for k in f) for f in faces]
    return "\n".join(lines) + "\n"


def main():
    rng = np.random.default_rng(11)
    points, uvs, normals, faces = height_field(7, 6, rng)
    tool = os.path.join(os.environ["VELLOQUIN_TOOLS"], "mesh_copy")
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "in.obj")
        copy = os.path.join(scratch, "out.obj")
        with open(source, "w") as f:
            f.write(obj_text(points, uvs, normals, faces))
        run = subprocess.run([tool, source, copy], capture_output=True, text=True)
        print(run.stdout.strip())
        if run.returncode != 0:
            print("mesh_copy failed:", run.stderr)
            return 1
        written = meshio.read(copy)

    # Our reader centres and scales into the unit sphere, our writer turns about z.
    expected = points - points.mean(axis=0)
    expected /= np.linalg.norm(expected, axis=1).max()
    turn = np.array([[COS_T, -SIN_T, 0.0], [SIN_T, COS_T, 0.0], [0.0, 0.0, 1.0]])
    expected = expected @ turn.T
    failures = []
    position_error = np.abs(written.points - expected).max()
    if written.points.shape != expected.shape or position_error > 1e-5:
        failures.append("positions differ by %g" % position_error)
    # Each face is written from its last corner on.
    got_faces = [list(row) for block in written.cells for row in block.data]
    want_faces = [[f[-1]] + f[:-1] for f in faces]
    if got_faces != want_faces:
        failures.append("faces differ")
    if np.abs(written.point_data["obj:vt"] - uvs).max() > 1e-5:
        failures.append("texture coordinates differ")
    if np.abs(written.point_data["obj:vn"] - normals).max() > 1e-5:
        failures.append("normals differ")
    print("%d positions (largest difference %.2g), %d faces compared" % (len(expected), position_error, len(want_faces)))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
