#!/usr/bin/python3
"""KORVANView's page in headless Firefox, driven over WebDriver BiDi (Firefox's own remote protocol,
so no separate driver binary is needed), against the server playing a KORVANSim recording: the page
loads without errors, follows the frames, colours them, shows a temperature under the pointer and
offers every isotherm band. Leaves a screenshot in --artefacts.

A missing browser is a failure, never a skip."""

import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import websocket

from view_page import Server, wait_for

ARGS = None
FIREFOX = shutil.which('firefox-esr') or shutil.which('firefox') or '/usr/bin/firefox-esr'


class Bidi:
    """A WebDriver BiDi session: commands answered in order, events kept. Firefox refuses a
    connection with an Origin header (a page could otherwise drive it), so none is sent."""

    def __init__(self, address):
        self.socket = websocket.create_connection(address + '/session', timeout=30, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({'id': self.next_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get('type') == 'event':
                self.events.append(message)
            elif message.get('id') == self.next_id:
                if message.get('type') == 'error':
                    raise AssertionError('%s: %s' % (method, message))
                return message['result']

    def evaluate(self, context, expression):
        result = self.call('script.evaluate', expression=expression, target={'context': context},
                           awaitPromise=True)
        if result.get('type') != 'success':
            raise AssertionError('%s: %s' % (expression, result))
        return result['result'].get('value')


class FirefoxPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(FIREFOX, os.X_OK):
            raise AssertionError(FIREFOX + ' is missing: install firefox-esr')
        os.makedirs(ARGS.artefacts, exist_ok=True)
        recording = os.path.join(ARGS.artefacts, 'firefox_scene.kri')
        subprocess.run([ARGS.sim, '--model=2302', '--frames=120', recording], check=True, capture_output=True)
        cls.server = Server(ARGS.view, recording)
        cls.profile = tempfile.mkdtemp(prefix='korvan_firefox_')
        cls.firefox = subprocess.Popen(
            [FIREFOX, '--headless', '--no-remote', '--profile', cls.profile, '--remote-debugging-port=0',
             '--width=1280', '--height=860'],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, HOME=cls.profile, MOZ_CRASHREPORTER_DISABLE='1'))
        address = None
        for line in cls.firefox.stderr:
            found = re.search(r'WebDriver BiDi listening on (ws://\S+)', line)
            if found:
                address = found.group(1)
                break
        if address is None:
            raise AssertionError('Firefox did not open its remote protocol')
        cls.bidi = Bidi(address)
        cls.bidi.call('session.new', capabilities={})
        cls.bidi.call('session.subscribe', events=['log.entryAdded'])
        cls.context = cls.bidi.call('browsingContext.getTree')['contexts'][0]['context']
        cls.bidi.call('browsingContext.navigate', context=cls.context, url=cls.server.page, wait='complete')

    @classmethod
    def tearDownClass(cls):
        try:
            cls.bidi.call('browser.close')
        except Exception:  # the browser may close the socket before it answers
            pass
        try:
            cls.firefox.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.firefox.kill()
        shutil.rmtree(cls.profile, ignore_errors=True)
        status, errors = cls.server.stop()
        if status != 0 or errors:
            raise AssertionError('KORVANView ended with %d: %s' % (status, errors))

    def shown_frame(self):
        text = self.bidi.evaluate(self.context, "document.getElementById('frame-number').textContent")
        return int(text) if text and text.isdigit() else 0

    def test_page_follows_colours_and_measures_the_frames(self):
        first = wait_for(self.shown_frame, timeout=30, message='a first frame')  # a new browser starts slowly
        wait_for(lambda: self.shown_frame() > first, message='the frame number to advance')
        colours = self.bidi.evaluate(self.context, """(() => {
            const c = document.getElementById('frame');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const seen = new Set();
            for (let i = 0; i < d.length; i += 4) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
            return seen.size; })()""")
        self.assertGreater(colours, 50, 'the frame is drawn in the palette')
        # The pointer over the middle of the image reads that pixel's temperature.
        self.bidi.evaluate(self.context, """(() => {
            const o = document.getElementById('overlay').getBoundingClientRect();
            document.getElementById('overlay').dispatchEvent(new PointerEvent('pointermove', {
                bubbles: true, clientX: o.left + o.width / 2, clientY: o.top + o.height / 2 })); })()""")
        readout = wait_for(lambda: self.bidi.evaluate(self.context, "document.getElementById('readout').textContent")
                           if re.search(r'-?\d+\.\d\d °C', self.bidi.evaluate(
                               self.context, "document.getElementById('readout').textContent")) else None,
                           message='a temperature under the pointer')
        self.assertIn('x 80, y 60', readout)
        self.assertEqual(self.bidi.evaluate(self.context, "document.querySelectorAll('#iso-bands .iso-band').length"), 4)
        shot = self.bidi.call('browsingContext.captureScreenshot', context=self.context)['data']
        with open(os.path.join(ARGS.artefacts, 'page_firefox.png'), 'wb') as out:
            out.write(base64.b64decode(shot))
        errors = [e['params'] for e in self.bidi.events
                  if e.get('method') == 'log.entryAdded' and e['params'].get('level') == 'error']
        self.assertEqual(errors, [])


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--view', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--artefacts', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
