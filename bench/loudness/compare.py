#!/usr/bin/env python3
"""Checks the cheap loudness measurement against the loudnorm analysis.

Generates files of different character with ffmpeg (tones at several levels,
noise, speech-like bursts, near silence, silence, clipped audio, 1 s and
10 min), transcodes each to Opus as the ingest pass does (the analysis reads
the finished Opus file), measures every Opus file with

  reference: ffmpeg -i F -af loudnorm=I=-14:TP=-1:LRA=11:print_format=json -f null -
  candidate: ffmpeg -nostats -i F -af ebur128=peak=true:framelog=verbose -f null -

and prints, per file and overall, the differences of integrated loudness,
true peak and loudness range, the CPU seconds of both, and whether the
candidate stays within the tolerances (0.1 LU, 0.1 dB, 0.5 LU) on every file
with silence reported as non-finite by both.

  bench/loudness/compare.py [jobs=3] [keep-folder]
"""

import concurrent.futures
import json
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

TOLERANCE = {"I": 0.1, "TP": 0.1, "LRA": 0.5}

# name: (lavfi source, extra output filter or "", seconds)
def cases():
    out = {}
    for freq, vol in [(100, 0), (440, -6), (1000, -20), (3000, -35), (8000, -12), (15000, -3)]:
        out[f"tone-{freq}hz-{-vol}db"] = (f"sine=f={freq}:sample_rate=48000:d=20", f"volume={vol}dB", 20)
    for colour, vol in [("white", -10), ("pink", -15), ("brown", -5), ("blue", -25), ("violet", -30),
                        ("velvet", -20)]:
        out[f"noise-{colour}-{-vol}db"] = (f"anoisesrc=c={colour}:r=48000:d=20:a=0.5", f"volume={vol}dB", 20)
    # Speech-like: noise and a tone switched on and off in irregular bursts.
    for i, (rate, duty) in enumerate([(3, 0.5), (5, 0.3), (2, 0.7), (7, 0.4)]):
        gate = f"volume='if(lt(mod(t*{rate}+sin(t*1.7),1),{duty}),1,0.01)':eval=frame"
        out[f"bursts-{i}"] = (f"anoisesrc=c=pink:r=44100:d=30:a=0.4", gate + ",lowpass=f=3500", 30)
        out[f"bursts-tone-{i}"] = (f"sine=f={220 + 90 * i}:sample_rate=44100:d=30", gate, 30)
    # A level that moves: loudness range well above zero.
    out["swell"] = ("sine=f=500:sample_rate=48000:d=60", "volume='0.02+0.98*abs(sin(t/6))':eval=frame", 60)
    out["steps"] = ("anoisesrc=c=pink:r=48000:d=60:a=0.5", "volume='if(lt(mod(t,20),10),1,0.1)':eval=frame", 60)
    out["near-silence-60db"] = ("sine=f=440:sample_rate=48000:d=20", "volume=-60dB", 20)
    out["near-silence-noise-65db"] = ("anoisesrc=c=white:r=48000:d=20:a=0.5", "volume=-62dB", 20)
    out["silence"] = ("anullsrc=r=48000:cl=stereo:d=20", "", 20)
    out["silence-mono"] = ("anullsrc=r=44100:cl=mono:d=5", "", 5)
    out["clipped-tone"] = ("sine=f=220:sample_rate=44100:d=20", "volume=20dB,alimiter=limit=1:level=false,volume=3dB", 20)
    out["clipped-noise"] = ("anoisesrc=c=white:r=44100:d=20:a=1", "volume=12dB", 20)
    out["one-second-tone"] = ("sine=f=660:sample_rate=48000:d=1", "volume=-9dB", 1)
    out["one-second-noise"] = ("anoisesrc=c=pink:r=48000:d=1:a=0.6", "", 1)
    out["ten-minutes"] = ("anoisesrc=c=pink:r=44100:d=600:a=0.3",
                          "volume='0.3+0.7*abs(sin(t/40))':eval=frame", 600)
    out["dynamic-pink"] = ("anoisesrc=c=pink:r=48000:d=60:a=0.5", "volume='0.1+0.9*abs(sin(t/4))':eval=frame", 60)
    out["dynamic-tone"] = ("sine=f=300:sample_rate=48000:d=60", "volume='0.3+0.7*abs(sin(t/9))':eval=frame", 60)
    out["sections"] = ("anoisesrc=c=white:r=48000:d=90:a=0.4", "volume='if(lt(mod(t,7),3),1,0.3)':eval=frame", 90)
    out["stereo-chords"] = ("sine=f=330:sample_rate=48000:d=30", "pan=stereo|c0=c0|c1=0.3*c0", 30)
    return out


def run(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    proc = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), cpu, time.monotonic() - started


def number(text):
    text = text.strip().lower()
    if text in ("-inf", "inf", "nan", "+inf"):
        return float(text)
    return float(text)


def reference(path):
    rc, out, cpu, _ = run(["ffmpeg", "-i", path, "-af", "loudnorm=I=-14:TP=-1:LRA=11:print_format=json",
                           "-f", "null", "-"])
    report = json.loads(out[out.rindex("{"):out.rindex("}") + 1])
    return {"I": number(report["input_i"]), "TP": number(report["input_tp"]),
            "LRA": number(report["input_lra"])}, cpu


SUMMARY = re.compile(r"Summary:.*?I:\s*(\S+) LUFS.*?LRA:\s*(\S+) LU.*?Peak:\s*(\S+) dBFS", re.S)


def candidate(path):
    rc, out, cpu, _ = run(["ffmpeg", "-nostats", "-i", path, "-af", "ebur128=peak=true:framelog=verbose",
                           "-f", "null", "-"])
    m = SUMMARY.search(out[out.rindex("Summary:"):])
    i, lra, tp = (number(v) for v in m.groups())
    # ebur128 reports its absolute gate when no block passes it, where loudnorm
    # reports minus infinity (the case the callers store as their sentinel).
    if i <= -70.0:
        i = -math.inf
    return {"I": i, "TP": tp, "LRA": lra}, cpu


def prepare(folder, name, spec):
    source, filt, seconds = spec
    opus = os.path.join(folder, name + ".opus")
    args = ["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", source]
    if filt:
        args += ["-af", filt]
    args += ["-c:a", "libopus", "-b:a", "128k", "-vn", "-y", opus]
    rc, out, _, _ = run(args)
    if rc != 0:
        raise RuntimeError(f"{name}: {out}")
    return opus


def measure(folder, name, spec):
    opus = prepare(folder, name, spec)
    ref, ref_cpu = reference(opus)
    cand, cand_cpu = candidate(opus)
    return name, ref, cand, ref_cpu, cand_cpu


def main():
    jobs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    keep = sys.argv[2] if len(sys.argv) > 2 else None
    folder = keep or tempfile.mkdtemp(prefix="loudness-check-", dir=os.environ.get("TMPDIR", "/tmp"))
    os.makedirs(folder, exist_ok=True)
    results = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        futures = [pool.submit(measure, folder, n, s) for n, s in cases().items()]
        for f in futures:
            results.append(f.result())

    worst = {k: (0.0, "") for k in TOLERANCE}
    failures = []
    ref_cpu = cand_cpu = 0.0
    print(f"{'file':26} {'ref I':>7} {'cand I':>7} {'dI':>5} {'ref TP':>7} {'cand TP':>7} {'dTP':>5} "
          f"{'ref LRA':>7} {'cand LRA':>8} {'dLRA':>5}")
    for name, ref, cand, rc, cc in results:
        ref_cpu += rc
        cand_cpu += cc
        diffs = {}
        for k in TOLERANCE:
            a, b = ref[k], cand[k]
            if math.isinf(a) or math.isinf(b) or math.isnan(a) or math.isnan(b):
                diffs[k] = 0.0 if (math.isinf(a) and math.isinf(b)) else math.inf
            else:
                diffs[k] = abs(a - b)
            if diffs[k] > worst[k][0]:
                worst[k] = (diffs[k], name)
            if diffs[k] > TOLERANCE[k] + 1e-9:
                failures.append(f"{name} {k}: reference {a} candidate {b}")
        print(f"{name:26} {ref['I']:7.2f} {cand['I']:7.1f} {diffs['I']:5.2f} {ref['TP']:7.2f} "
              f"{cand['TP']:7.1f} {diffs['TP']:5.2f} {ref['LRA']:7.2f} {cand['LRA']:8.1f} {diffs['LRA']:5.2f}")
    print()
    print(f"files                {len(results)}")
    for k in TOLERANCE:
        print(f"largest d{k:<4}        {worst[k][0]:.3f} ({worst[k][1]}), tolerance {TOLERANCE[k]}")
    print(f"CPU s reference      {ref_cpu:.1f}")
    print(f"CPU s candidate      {cand_cpu:.1f} ({cand_cpu / ref_cpu:.2f} of the reference)")
    print("verdict              " + ("candidate agrees on every file" if not failures else "candidate REJECTED"))
    for f in failures:
        print("  " + f)
    if not keep:
        for entry in os.listdir(folder):
            os.remove(os.path.join(folder, entry))
        os.rmdir(folder)
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
