// The software the system uses, as the About tab lists it.

import type { Platform } from '../../platform';

export { platformOf, type Platform } from '../../platform';

export interface SoftwareEntry {
  name: string;
  version: string;
  license: string;
  source?: string;
  /** A catalogue key in the settings namespace. */
  noteKey?: string;
}

export interface SoftwareGroup {
  /** A catalogue key in the settings namespace. */
  titleKey: string;
  entries: SoftwareEntry[];
}

export interface LicenseText {
  title: string;
  body: string;
}

// Addresses of our own pages.
export const MAKER_SITE_NAME = 'marwend.com';
export const MAKER_SITE_URL = 'https://marwend.com/tovrin-sync-ai';
export const OPEN_SOURCE_PAGE_URL = 'https://marwend.com/tovrin-sync-ai/open-source#ffmpeg';

const FFMPEG: SoftwareEntry = { name: 'FFmpeg + FFprobe', version: '8.1', license: 'LGPL-2.1+', source: 'https://ffmpeg.org/download.html' };

const MAC_MEDIA: SoftwareEntry[] = [
  { name: 'FFmpeg (macOS build)', version: '9.0.2', license: 'LGPL-2.1-or-later', source: 'https://ffmpeg.org/download.html' },
  { name: 'dav1d', version: '', license: 'BSD-2-Clause', source: 'https://code.videolan.org/videolan/dav1d' },
  { name: 'libjxl', version: '', license: 'BSD-3-Clause', source: 'https://github.com/libjxl/libjxl' },
  { name: 'Brotli', version: '', license: 'MIT', source: 'https://github.com/google/brotli' },
  { name: 'Highway', version: '', license: 'Apache-2.0', source: 'https://github.com/google/highway' },
  { name: 'skcms', version: '', license: 'BSD-3-Clause', source: 'https://skia.googlesource.com/skcms' },
];

export function softwareGroups(platform: Platform): SoftwareGroup[] {
  return [
    {
      titleKey: 'software.bundledBinaries',
      entries: [
        { name: 'Syncthing', version: '2.0.16', license: 'MPL-2.0', source: 'https://github.com/syncthing/syncthing' },
        ...(platform === 'macos' ? MAC_MEDIA : [FFMPEG]),
        { name: 'ExifTool', version: '13.53.0', license: 'Artistic-1.0', source: 'https://exiftool.org/' },
      ],
    },
    {
      titleKey: 'software.aiAndImage',
      entries: [
        { name: 'ONNX Runtime', version: '1.24.3', license: 'MIT' },
        { name: 'sharp', version: '0.34.5', license: 'Apache-2.0', source: 'https://github.com/lovell/sharp' },
        { name: 'libvips', version: '≥8.17.3', license: 'LGPL-3.0+', source: 'https://github.com/libvips/libvips' },
        { name: 'PaddleOCR models', version: 'v4', license: 'Apache-2.0', source: 'https://github.com/PaddlePaddle/PaddleOCR' },
        { name: 'YuNet face detector', version: '2023mar', license: 'MIT', source: 'https://github.com/opencv/opencv_zoo' },
        { name: 'SFace face recognizer', version: '2021dec', license: 'Apache-2.0', source: 'https://github.com/opencv/opencv_zoo' },
      ],
    },
    {
      titleKey: 'software.librariesRuntime',
      entries: [
        { name: 'React', version: '18.3.1', license: 'MIT' },
        // The Linux shell's window layer is our own code over WebKitGTK.
        { name: 'WebKitGTK', version: '4.1', license: 'LGPL-2.1+' },
        { name: 'Hono', version: '4.12.5', license: 'MIT', source: 'https://github.com/honojs/hono' },
        { name: 'Zustand', version: '4.5.7', license: 'MIT', source: 'https://github.com/pmndrs/zustand' },
        { name: 'chokidar', version: '4.0.3', license: 'MIT', source: 'https://github.com/paulmillr/chokidar' },
        { name: 'bonjour-hap', version: '3.10.0', license: 'MIT', source: 'https://github.com/homebridge/bonjour' },
        { name: 'Bun runtime', version: '', license: 'MIT + notices', source: 'https://github.com/oven-sh/bun' },
      ],
    },
    {
      titleKey: 'software.external',
      entries: [{ name: 'Ollama', version: '', license: 'MIT', source: 'https://github.com/ollama/ollama', noteKey: 'software.installedSeparately' }],
    },
  ];
}

const GREEN = new Set(['MIT', 'Apache-2.0', 'MIT/Apache-2.0', 'MIT + notices']);
const YELLOW = new Set(['MPL-2.0', 'Artistic-1.0']);
const ORANGE = new Set(['LGPL-2.1+', 'LGPL-3.0+']);

export function licenseColorClass(license: string): string {
  if (GREEN.has(license)) return 'text-status-green';
  if (YELLOW.has(license)) return 'text-status-yellow';
  if (ORANGE.has(license)) return 'text-status-orange';
  return 'text-text-secondary';
}

const MIT = `MIT License

Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.`;

const APACHE = `Licensed under the Apache License, Version 2.0 (the "License");
you may not use this file except in compliance with the License.
You may obtain a copy of the License at

    http://www.apache.org/licenses/LICENSE-2.0

Unless required by applicable law or agreed to in writing, software
distributed under the License is distributed on an "AS IS" BASIS,
WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.
See the License for the specific language governing permissions and
limitations under the License.`;

const MPL = `This Source Code Form is subject to the terms of the Mozilla Public
License, v. 2.0. If a copy of the MPL was not distributed with this
file, You can obtain one at https://mozilla.org/MPL/2.0/.`;

const LGPL21 = `This library is free software; you can redistribute it and/or
modify it under the terms of the GNU Lesser General Public
License as published by the Free Software Foundation; either
version 2.1 of the License, or (at your option) any later version.

This library is distributed in the hope that it will be useful,
but WITHOUT ANY WARRANTY; without even the implied warranty of
MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
Lesser General Public License for more details.

You should have received a copy of the GNU Lesser General Public
License along with this library; if not, see
<https://www.gnu.org/licenses/old-licenses/lgpl-2.1.html>.`;

const LGPL3 = `This library is free software: you can redistribute it and/or
modify it under the terms of the GNU Lesser General Public License
as published by the Free Software Foundation, either version 3 of
the License, or (at your option) any later version.

This library is distributed in the hope that it will be useful,
but WITHOUT ANY WARRANTY; without even the implied warranty of
MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU
Lesser General Public License for more details.

You should have received a copy of the GNU Lesser General Public
License along with this library. If not, see
<https://www.gnu.org/licenses/lgpl-3.0.html>.`;

const ARTISTIC = `This package is free software; you can redistribute it and/or
modify it under the terms of the Artistic License 1.0, as published
with Perl.

The full text of the licence is available at
<https://dev.perl.org/licenses/artistic.html>.

THIS PACKAGE IS PROVIDED "AS IS" AND WITHOUT ANY EXPRESS OR IMPLIED
WARRANTIES, INCLUDING, WITHOUT LIMITATION, THE IMPLIED WARRANTIES OF
MERCHANTIBILITY AND FITNESS FOR A PARTICULAR PURPOSE.`;

const BSD = `Redistribution and use in source and binary forms, with or without
modification, are permitted provided that the conditions of the licence are
met: source and binary redistributions must retain the copyright notice, the
list of conditions and the disclaimer. The 3-clause form also forbids using the
names of the copyright holders to endorse derived products without permission.

Full texts: <https://opensource.org/license/bsd-2-clause> and
<https://opensource.org/license/bsd-3-clause>.

THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS "AS IS"
AND ANY EXPRESS OR IMPLIED WARRANTIES ARE DISCLAIMED.`;

export function licenseTexts(platform: Platform): LicenseText[] {
  const texts: LicenseText[] = [
    { title: 'MIT License', body: MIT },
    { title: 'Apache License 2.0', body: APACHE },
    { title: 'Mozilla Public License 2.0', body: MPL },
    { title: 'GNU Lesser General Public License 2.1', body: LGPL21 },
    { title: 'GNU Lesser General Public License 3.0', body: LGPL3 },
    { title: 'Artistic License 1.0', body: ARTISTIC },
  ];
  if (platform === 'macos') texts.push({ title: 'BSD 2-Clause and 3-Clause Licenses', body: BSD });
  return texts;
}
