#!/usr/bin/python3
"""Load figures of KORVANView: many stream and frame clients against the camera double (or a
recording played fast), measuring what capture, clients, CPU and memory do over a long run.

    scripts/view_load.py --build build/release [--seconds 600] [--stream-clients 16] [--frame-clients 4]

Reports, as figures rather than pass/fail:
  - frames lost by capture: the camera's TIME advances one frame step per frame, so a frame the
    library never delivered shows as a TIME gap that the server's frame numbers do not have;
  - the share of the published frames each client received;
  - the server's CPU use in cores (its user + system time over the wall time);
  - its resident memory every few seconds, and the trend after the warm-up.
Every server binds to 127.0.0.1; the run is bounded by --seconds."""

import argparse
import http.client
import json
import multiprocessing
import os
import re
import statistics
import subprocess
import sys
import time

STOP = multiprocessing.Event()


class Server:
    def __init__(self, args):
        command = [os.path.join(args.build, 'tools/view/KORVANView'), '--listen=127.0.0.1:0',
                   '--max-clients=%d' % (args.stream_clients + args.frame_clients + 4)]
        env = dict(os.environ)
        if args.recording:
            command += ['--read-kri=' + args.recording, '--loop', '--speed=%g' % args.speed]
        else:
            env['LD_PRELOAD'] = os.path.join(args.build, 'tests/double/libkorvan_camera_double.so')
            env['KORVAN_DOUBLE_CONFIG'] = 'camera=0 product=%s frame_us=%d' % (args.product, args.frame_us)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        for line in self.process.stdout:
            match = re.search(r'http://127\.0\.0\.1:(\d+)/', line)
            if match:
                self.port = int(match.group(1))
                break
        else:
            sys.exit('KORVANView did not start: ' + self.process.stderr.read())

    def status(self):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        connection.request('GET', '/api/status')
        return json.loads(connection.getresponse().read())

    def cpu_seconds(self):
        with open('/proc/%d/stat' % self.process.pid) as stat:
            fields = stat.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

    def rss_kib(self):
        with open('/proc/%d/status' % self.process.pid) as status:
            return int(re.search(r'VmRSS:\s+(\d+)', status.read()).group(1))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


class Client(multiprocessing.Process):
    """A client in a process of its own, so that the clients' own work does not queue behind one
    interpreter lock; what it noted comes back through a queue when it stops."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.results = multiprocessing.Queue()
        self.numbers = []
        self.frames = []

    def run(self):
        try:
            self.read()
        finally:
            self.results.put((self.numbers, self.frames))

    def collect(self):
        self.numbers, self.frames = self.results.get(timeout=30)
        self.join(timeout=15)


class StreamClient(Client):
    """Reads /stream.mjpg and notes each part's frame number."""

    def read(self):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        connection.request('GET', '/stream.mjpg')
        response = connection.getresponse()
        while not STOP.is_set():
            headers = {}
            while True:
                line = response.readline().decode('latin-1').strip()
                if not line and headers:
                    break
                if ':' in line:
                    key, value = line.split(':', 1)
                    headers[key.lower()] = value.strip()
            response.read(int(headers['content-length']) + 2)
            self.numbers.append(int(headers['x-frame-number']))
        connection.close()


class FrameClient(Client):
    """Long-polls /api/frame?after=N and notes each frame's number and camera TIME."""

    def read(self):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        after = 0
        while not STOP.is_set():
            connection.request('GET', '/api/frame?after=%d' % after)
            response = connection.getresponse()
            response.read()
            if response.status == 200:
                after = int(response.getheader('X-Frame-Number'))
                self.frames.append((after, int(response.getheader('X-Frame-Time'))))
        connection.close()


def capture_losses(frames):
    """Frames the library never delivered, from one client's (number, TIME) pairs."""
    steps = [t2 - t1 for (n1, t1), (n2, t2) in zip(frames, frames[1:]) if n2 == n1 + 1 and t2 > t1]
    if not steps:
        return None
    step = statistics.median(steps)
    lost = []
    for (n1, t1), (n2, t2) in zip(frames, frames[1:]):
        if t2 > t1 and round((t2 - t1) / step) > n2 - n1:  # a recording that starts over goes back in TIME
            lost.append('%d after frame %d (TIME %d)' % (round((t2 - t1) / step) - (n2 - n1), n1, t1))
    return lost


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--build', default='build/release')
    parser.add_argument('--seconds', type=float, default=600)
    parser.add_argument('--warm-up', type=float, default=30, help='seconds before memory is taken as settled')
    parser.add_argument('--stream-clients', type=int, default=16)
    parser.add_argument('--frame-clients', type=int, default=4)
    parser.add_argument('--product', default='0x2301')
    parser.add_argument('--frame-us', type=int, default=38610, help='the double\'s frame interval (25.9 per second)')
    parser.add_argument('--recording', help='play this .kri instead of streaming the double')
    parser.add_argument('--speed', type=float, default=4)
    parser.add_argument('--memory-log', action='store_true', help='print every memory sample')
    args = parser.parse_args()

    server = Server(args)
    time.sleep(1)
    clients = [StreamClient(server.port) for _ in range(args.stream_clients)]
    clients += [FrameClient(server.port) for _ in range(args.frame_clients)]
    for client in clients:
        client.start()
    time.sleep(1)

    start_status, start_cpu, start_wall = server.status(), server.cpu_seconds(), time.monotonic()
    memory = []
    while time.monotonic() - start_wall < args.seconds:
        time.sleep(min(5, args.seconds))
        memory.append((time.monotonic() - start_wall, server.rss_kib()))
    end_status, end_cpu, end_wall = server.status(), server.cpu_seconds(), time.monotonic()
    STOP.set()
    for client in clients:
        client.collect()
    server.stop()

    first, last = start_status['frame'], end_status['frame']
    published = last - first
    wall = end_wall - start_wall
    print('KORVANView load: %d stream and %d frame clients, %s, %.0f s' % (
        args.stream_clients, args.frame_clients,
        'recording at speed %g' % args.speed if args.recording else 'camera double every %d us' % args.frame_us, wall))
    print('frames published: %d (%.2f per second); undecoded: %d' % (
        published, published / wall, end_status['framesUndecoded'] - start_status['framesUndecoded']))
    for client in clients:
        kind = 'stream' if isinstance(client, StreamClient) else 'frame'
        numbers = client.numbers if kind == 'stream' else [n for n, _ in client.frames]
        got = len([n for n in numbers if first < n <= last])
        print('  %-6s client: %6d frames, %6.2f %% of published' % (kind, got, 100.0 * got / max(1, published)))
    losses = [capture_losses([f for f in c.frames if first < f[0] <= last]) for c in clients if isinstance(c, FrameClient)]
    print('frames lost by capture (TIME gaps without a number gap), by each frame-endpoint reader: %s' % losses)
    print('server CPU: %.3f cores (%.1f s of CPU in %.1f s)' % ((end_cpu - start_cpu) / wall, end_cpu - start_cpu, wall))
    settled = [(t, kib) for t, kib in memory if t >= args.warm_up] or memory
    if len(settled) >= 2:
        times, sizes = [t for t, _ in settled], [kib for _, kib in settled]
        slope = statistics.linear_regression(times, sizes).slope * 60
        if args.memory_log:
            print('RSS samples (s, KiB): ' + ' '.join('%.0f:%d' % sample for sample in memory))
        print('server RSS after warm-up: first %d KiB, last %d KiB, max %d KiB, trend %+.1f KiB per minute' % (
            sizes[0], sizes[-1], max(sizes), slope))


if __name__ == '__main__':
    main()
