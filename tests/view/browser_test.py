#!/usr/bin/python3
"""KORVANView's page in headless Chromium, driven by Selenium, against the server playing a
KORVANSim recording: the page loads cleanly, follows the frames, shows the temperature under the
pointer and the statistics of a drawn rectangle as the frame table says, recolours on a palette
change, and downloads a TIFF snapshot with the frame's values. Leaves screenshots in --artefacts.

A missing browser or driver is a failure, never a skip."""

import argparse
import io
import json
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

import numpy
import tifffile
from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

from view_page import Server, wait_for

ARGS = None
CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
CHROMEDRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'


def celsius(words):
    return words / 100.0 - 273.15


class ViewerPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for program in (CHROMIUM, CHROMEDRIVER):
            if not os.access(program, os.X_OK):
                raise AssertionError(program + ' is missing: install chromium and chromium-driver')
        os.makedirs(ARGS.artefacts, exist_ok=True)
        cls.downloads = os.path.join(ARGS.artefacts, 'downloads')
        shutil.rmtree(cls.downloads, ignore_errors=True)
        os.makedirs(cls.downloads)
        recording = os.path.join(ARGS.artefacts, 'scene.kri')
        subprocess.run([ARGS.sim, '--model=2302', '--frames=120', recording], check=True, capture_output=True)
        cls.server = Server(ARGS.view, recording)

        options = Options()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--window-size=1280,860', '--force-device-scale-factor=1'):
            options.add_argument(argument)
        options.add_experimental_option('prefs', {'download.default_directory': cls.downloads,
                                                  'download.prompt_for_download': False})
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        cls.driver.execute_cdp_cmd('Page.setDownloadBehavior', {'behavior': 'allow', 'downloadPath': cls.downloads})
        cls.driver.get(cls.server.page)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        status, errors = cls.server.stop()
        if status != 0 or errors:
            raise AssertionError('KORVANView ended with %d: %s' % (status, errors))

    def setUp(self):
        self.server.post('/api/playback', {'pause': False})

    def shown_frame(self):
        text = self.driver.find_element(By.ID, 'frame-number').text
        return int(text) if text.isdigit() else 0

    def pause_on_shown_frame(self):
        """Pauses playback and waits until the page shows the frame that stays the newest."""
        self.server.post('/api/playback', {'pause': True})
        time.sleep(0.3)
        number, table = self.server.frame()
        wait_for(lambda: self.shown_frame() == number, message='the page to show frame %d' % number)
        return number, table

    def wait_for_new_frames(self, count):
        """Waits until the server has delivered `count` frames other than the newest one now, however
        slowly a loaded machine decodes them."""
        seen = {self.server.frame()[0]}
        wait_for(lambda: seen.add(self.server.frame()[0]) or len(seen) > count,
                 message='%d new frames' % count)

    def pointer_offset(self, x, y):
        """Offset from the overlay's centre to the centre of pixel (x, y)."""
        overlay = self.driver.find_element(By.ID, 'overlay')
        size = overlay.size
        height, width = self.server.frame()[1].shape
        return (overlay, round((x + 0.5) * size['width'] / width - size['width'] / 2),
                round((y + 0.5) * size['height'] / height - size['height'] / 2))

    def test_1_loads_without_console_errors_and_follows_the_frames(self):
        first = wait_for(self.shown_frame, message='a first frame')
        wait_for(lambda: self.shown_frame() > first, message='the frame number to advance')
        errors = [entry for entry in self.driver.get_log('browser') if entry['level'] == 'SEVERE']
        self.assertEqual(errors, [])
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, 'page.png'))

    def test_2_pointer_shows_that_pixels_temperature(self):
        _, table = self.pause_on_shown_frame()
        hot_y, hot_x = numpy.unravel_index(numpy.argmax(table), table.shape)
        for x, y in ((0, 0), (17, 33), (int(hot_x), int(hot_y)), (159, 119)):
            overlay, dx, dy = self.pointer_offset(x, y)
            ActionChains(self.driver).move_to_element_with_offset(overlay, dx, dy).perform()
            readout = self.driver.find_element(By.ID, 'readout')
            wait_for(lambda: readout.get_attribute('data-x') == str(x) and readout.get_attribute('data-y') == str(y),
                     message='the readout of pixel (%d, %d)' % (x, y))
            shown = float(re.search(r': (-?\d+\.\d\d) °C', readout.text).group(1))
            self.assertAlmostEqual(shown, celsius(int(table[y, x])), delta=0.0051, msg=readout.text)
        # The hot-spot marker sits on the hottest pixel of the picture as drawn.
        marker = self.driver.execute_script("""
            const m = document.querySelector('#overlay .hot-spot').getBoundingClientRect();
            const c = document.getElementById('frame').getBoundingClientRect();
            return [(m.left + m.width / 2 - c.left) / c.width, (m.top + m.height / 2 - c.top) / c.height];""")
        self.assertEqual((int(marker[0] * table.shape[1]), int(marker[1] * table.shape[0])), (hot_x, hot_y))

    def test_3_drawn_rectangle_shows_the_measured_statistics(self):
        number, table = self.pause_on_shown_frame()
        self.driver.find_element(By.CSS_SELECTOR, 'input[name=tool][value=rectangle]').click()
        overlay, x1, y1 = self.pointer_offset(20, 30)
        _, x2, y2 = self.pointer_offset(70, 90)
        (ActionChains(self.driver).move_to_element_with_offset(overlay, x1, y1).click_and_hold()
         .move_to_element_with_offset(overlay, x2, y2).release().perform())
        # The list is rebuilt from /stats.json; rows of the paused frame are the ones to read.
        wait_for(lambda: self.driver.execute_script(
            "const row = document.querySelector('#region-list tr'); return row && row.dataset.frame;") == str(number),
            message='the region row of frame %d' % number)
        # Read at once: the list is rebuilt every second.
        cells = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#region-list tr:first-child td'), (td) => td.textContent);")
        self.assertEqual(cells[1], 'rectangle')
        shown = [float(cell.split()[0]) for cell in cells[2:5]]
        area = table[30:91, 20:71]
        expected = [celsius(area.min()), celsius(area.mean()), celsius(area.max())]
        for got, want in zip(shown, expected):
            self.assertAlmostEqual(got, want, delta=0.0051)
        stats = json.loads(self.server.get('/stats.json')[1])['regions'][0]['stats']
        self.assertEqual(shown, [round(stats[key], 2) for key in ('min', 'mean', 'max')])
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, 'page_with_region.png'))
        self.driver.find_element(By.ID, 'clear-regions').click()
        self.driver.find_element(By.CSS_SELECTOR, 'input[name=tool][value=""]').click()

    def test_4_switching_the_palette_changes_the_image(self):
        self.pause_on_shown_frame()
        picture = lambda: self.driver.execute_script("return document.getElementById('frame').toDataURL()")
        before = picture()
        Select(self.driver.find_element(By.ID, 'palette')).select_by_value('rainbow')
        wait_for(lambda: picture() != before, message='the image to change')
        self.assertEqual(json.loads(self.server.get('/api/status')[1])['settings']['palette'], 'rainbow')
        Select(self.driver.find_element(By.ID, 'palette')).select_by_value('iron')

    def test_5_snapshot_downloads_a_tiff_of_the_frames_values(self):
        _, table = self.pause_on_shown_frame()
        self.driver.find_element(By.ID, 'snapshot-tiff').click()
        path = wait_for(lambda: [os.path.join(self.downloads, f) for f in os.listdir(self.downloads)
                                 if f.endswith('.tiff')], message='the download')[0]
        wait_for(lambda: os.path.getsize(path) > 0)
        numpy.testing.assert_array_equal(tifffile.imread(path), table)

    def test_6_isotherm_bands_paint_alike_on_the_page_and_the_server(self):
        _, table = self.pause_on_shown_frame()
        self.server.post('/api/playback', {'pause': False})
        # Two bands at the frame's upper quantiles, in degrees Celsius as the page shows them.
        bands = [(round(celsius(numpy.percentile(table, 60)), 1), round(celsius(numpy.percentile(table, 75)), 1)),
                 (round(celsius(numpy.percentile(table, 85)), 1), round(celsius(numpy.percentile(table, 99)), 1))]
        for n, (low, high) in enumerate(bands):
            self.driver.execute_script("""
                const [n, low, high] = arguments;
                for (const [id, value] of [['low', low], ['high', high]]) {
                  const input = document.getElementById(`iso-${id}-${n}`);
                  input.value = value.toFixed(1);
                  input.dispatchEvent(new Event('change'));
                }
                const on = document.getElementById(`iso-on-${n}`);
                if (!on.checked) on.click();""", n, low, high)
        wait_for(lambda: [band['on'] for band in json.loads(self.server.get('/api/status')[1])['settings']['isotherms']]
                 == [True, True, False, False], message='both bands on at the server')
        self.wait_for_new_frames(2)  # so the newest frame was decoded with the bands
        _, table = self.pause_on_shown_frame()

        colours = [(0, 255, 0), (255, 0, 255)]
        painted = numpy.zeros(table.shape, dtype=int) - 1
        for n, (low, high) in reversed(list(enumerate(bands))):  # the first band wins
            inside = (table >= numpy.ceil((low + 273.15) * 100)) & (table <= numpy.floor((high + 273.15) * 100))
            painted[inside] = n
        self.assertTrue((painted == 0).any() and (painted == 1).any())
        canvas = numpy.array(self.driver.execute_script("""
            const c = document.getElementById('frame');
            return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);"""),
            dtype=numpy.uint8).reshape(table.shape + (4,))[:, :, :3]
        server = numpy.asarray(Image.open(io.BytesIO(self.server.get('/snapshot.png')[1])).convert('RGB'))
        # The snapshot is magnified 3 times, with a colour bar to the right; the centre of each
        # magnified pixel is the pixel's own. The hot and cold spots are marked and labelled over the
        # image: the boxes around them are left out.
        server = server[1:table.shape[0] * 3:3, 1:table.shape[1] * 3:3]
        unmarked = numpy.ones(table.shape, dtype=bool)
        for spot in (numpy.argmax(table), numpy.argmin(table)):
            y, x = numpy.unravel_index(spot, table.shape)
            unmarked[max(y - 15, 0):y + 15, max(x - 40, 0):x + 40] = False
        for n, colour in enumerate(colours):
            numpy.testing.assert_array_equal(canvas[painted == n], numpy.tile(colour, ((painted == n).sum(), 1)))
            inside = (painted == n) & unmarked
            numpy.testing.assert_array_equal(server[inside], numpy.tile(colour, (inside.sum(), 1)),
                                             'band %d in the snapshot' % n)
        self.driver.save_screenshot(os.path.join(ARGS.artefacts, 'page_isotherms.png'))
        self.server.post('/api/settings', {'isotherms': []})
        self.driver.refresh()

    def test_7_fits_a_phone_sized_screen(self):
        self.driver.set_window_size(390, 844)
        try:
            time.sleep(0.5)
            overflow = self.driver.execute_script(
                'return document.documentElement.scrollWidth - document.documentElement.clientWidth')
            self.assertLessEqual(overflow, 0)
            self.driver.save_screenshot(os.path.join(ARGS.artefacts, 'page_phone.png'))
        finally:
            self.driver.set_window_size(1280, 860)


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('--view', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--artefacts', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
