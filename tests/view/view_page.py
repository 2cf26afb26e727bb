"""What the browser tests share: waiting for the page, and KORVANView playing a recording on a free
loopback port, asked with plain HTTP."""

import json
import re
import subprocess
import time
import urllib.request

import numpy


def wait_for(condition, timeout=15, message='condition'):
    end = time.time() + timeout
    while time.time() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError('timed out waiting for ' + message)


class Server:
    """KORVANView on a free loopback port, playing `recording` in a loop."""

    def __init__(self, view, recording):
        self.process = subprocess.Popen(
            [view, '--read-kri=' + recording, '--loop', '--listen=127.0.0.1:0'],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        for line in self.process.stdout:
            lines.append(line)
            if line.startswith('Open: '):
                break
        text = ''.join(lines)
        self.base = re.search(r'(http://127\.0\.0\.1:\d+/)', text).group(1)
        self.token = re.search(r'Token: (\S+)', text).group(1)
        self.page = self.base + '#token=' + self.token

    def get(self, path):
        with urllib.request.urlopen(self.base + path.lstrip('/'), timeout=10) as answer:
            return answer.headers, answer.read()

    def post(self, path, body):
        request = urllib.request.Request(
            self.base + path.lstrip('/'), data=json.dumps(body).encode(), method='POST',
            headers={'Authorization': 'Bearer ' + self.token, 'Content-Type': 'application/json'})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def frame(self):
        """The newest frame: its number and its table in hundredths of a kelvin."""
        headers, body = self.get('/api/frame')
        width, height = int(headers['X-Width']), int(headers['X-Height'])
        table = numpy.frombuffer(body, dtype='<u2').reshape(height, width)
        return int(headers['X-Frame-Number']), table

    def stop(self):
        """Stops the server; it must end cleanly and quietly (a sanitizer build reports here)."""
        self.process.terminate()
        _, errors = self.process.communicate(timeout=30)
        return self.process.returncode, errors
