#!/usr/bin/python3
"""How close each resampler comes to Lanczos-3 computed in double precision.

    bench/resize-quality.py [PHOTO_FOLDER] [--edge N] [--cli PATH]

Every photo of PHOTO_FOLDER (default ../shared/corpus/photos beside the repository; JPEG and PNG,
sub-folders included) is decoded once to 8-bit RGB and saved as PNG, so every tool reads the same
pixels. Each tool then scales those to a long edge of N pixels (default 1600) into PNG, and the
result is compared with the reference: separable Lanczos-3 in double precision, output i centred
on input (i + 0.5) * from / to - 0.5, the kernel widened by the reduction, taps beyond the edge
left out and the rest weighted to a sum of one. Prints PSNR (dB, over all channels) per tool: the
mean over the photos, the worst photo, and a plain SSIM on luma. Needs python3-numpy,
python3-pil, libvips-tools and imagemagick from Debian.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

Image.MAX_IMAGE_PIXELS = None


def lanczos3(x):
    x = np.asarray(x, dtype=np.float64)
    out = np.sinc(x) * np.sinc(x / 3.0)
    out[np.abs(x) >= 3.0] = 0.0
    return out


def taps(src, dst):
    """For each of dst outputs, the src indices it reads and their weights (dst x n each)."""
    scale = dst / src
    stretch = max(1.0, 1.0 / scale)
    centres = (np.arange(dst) + 0.5) / scale - 0.5
    n = int(np.ceil(6 * stretch)) + 2
    first = np.floor(centres - 3 * stretch).astype(np.int64) + 1
    index = first[:, None] + np.arange(n)[None, :]
    w = lanczos3((index - centres[:, None]) / stretch)
    w[(index < 0) | (index >= src)] = 0.0  # beyond the edge: left out
    return np.clip(index, 0, src - 1), w / w.sum(axis=1, keepdims=True)


def resample(pixels, axis, dst):
    index, w = taps(pixels.shape[axis], dst)
    out = 0.0
    for k in range(index.shape[1]):
        picked = np.take(pixels, index[:, k], axis=axis)
        shape = [1] * pixels.ndim
        shape[axis] = dst
        out = out + picked * w[:, k].reshape(shape)
    return out


def reference(pixels, size):
    """pixels: h x w x 3 floats from 0 to 1; size: (w, h) of the result."""
    out = resample(resample(pixels, 1, size[0]), 0, size[1])
    return np.clip(out, 0.0, 1.0) * 255.0


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0**2 / mse)


def ssim(a, b):
    """SSIM on luma over 8 x 8 blocks (no Gaussian window): enough to rank resamplers."""
    def luma(p):
        return p[:, :, 0] * 0.299 + p[:, :, 1] * 0.587 + p[:, :, 2] * 0.114
    x, y = luma(a), luma(b)
    h, w = (x.shape[0] // 8) * 8, (x.shape[1] // 8) * 8
    x = x[:h, :w].reshape(h // 8, 8, w // 8, 8)
    y = y[:h, :w].reshape(h // 8, 8, w // 8, 8)
    mx, my = x.mean(axis=(1, 3)), y.mean(axis=(1, 3))
    vx, vy = x.var(axis=(1, 3)), y.var(axis=(1, 3))
    cxy = ((x - mx[:, None, :, None]) * (y - my[:, None, :, None])).mean(axis=(1, 3))
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    s = ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx**2 + my**2 + c1) * (vx + vy + c2))
    return float(s.mean())


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("photos", nargs="?", default=str(root.parent / "shared/corpus/photos"))
    parser.add_argument("--edge", type=int, default=1600)
    parser.add_argument("--cli", default=str(root / "build/tovFeXo-cli"))
    args = parser.parse_args()
    sources = sorted(p for p in pathlib.Path(args.photos).rglob("*")
                     if p.suffix.lower() in (".jpg", ".jpeg", ".png"))
    if not sources:
        sys.exit("resize-quality: no photos in " + args.photos)
    work = pathlib.Path(tempfile.mkdtemp())
    try:
        inputs = work / "in"
        inputs.mkdir()
        for s in sources:
            Image.open(s).convert("RGB").save(inputs / (s.stem + ".png"), compress_level=1)
        convert = shutil.which("convert", path="/usr/bin") or "convert"
        edge = str(args.edge)
        tools = {
            "tovFeXo-cli": lambda i, o: [args.cli, "-f", "png", "--png-compression", "fast",
                                         "--resize", edge, "-o", str(o.parent), "-j", "1", str(i)],
            "vipsthumbnail": lambda i, o: ["vipsthumbnail", str(i), "-s", edge, "-o", str(o)],
            "vips resize": None,  # by scale, computed per photo below
            "convert -resize": lambda i, o: [convert, str(i), "-resize", edge + "x" + edge,
                                             str(o)],
        }
        results = {name: [] for name in tools}
        for src in sorted(inputs.iterdir()):
            image = Image.open(src)
            w, h = image.size
            factor = args.edge / max(w, h)
            size = (round(w * factor), round(h * factor))
            if factor >= 1:
                continue
            ref = reference(np.asarray(image, dtype=np.float64) / 255.0, size)
            for name, command in tools.items():
                out = work / name.replace(" ", "_") / src.name
                out.parent.mkdir(exist_ok=True)
                if command is None:
                    cmd = ["vips", "resize", str(src), str(out), repr(factor)]
                else:
                    cmd = command(src, out)
                subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
                got = np.asarray(Image.open(out).convert("RGB"), dtype=np.float64)
                if got.shape[:2] != (size[1], size[0]):
                    print(f"{name}: {src.name} came out {got.shape[1]}x{got.shape[0]}, "
                          f"not {size[0]}x{size[1]}; compared on the common part",
                          file=sys.stderr)
                    hh, ww = min(got.shape[0], size[1]), min(got.shape[1], size[0])
                    results[name].append((psnr(got[:hh, :ww], ref[:hh, :ww]),
                                          ssim(got[:hh, :ww], ref[:hh, :ww]), src.name))
                    continue
                results[name].append((psnr(got, ref), ssim(got, ref), src.name))
        print(f"{'resampler':<18} {'photos':>6} {'mean PSNR':>10} {'worst PSNR':>11} "
              f"{'mean SSIM':>10}")
        for name, rows in results.items():
            if not rows:
                continue
            values = [r[0] for r in rows]
            print(f"{name:<18} {len(rows):>6} {np.mean(values):>10.2f} {min(values):>11.2f} "
                  f"{np.mean([r[1] for r in rows]):>10.5f}")
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
