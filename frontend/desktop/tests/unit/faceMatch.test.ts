import { describe, expect, it } from 'vitest';
import { ApiError } from '../../src/api/client';
import {
  dedupeFaceEmbeddings,
  detectionErrorText,
  isDuplicateName,
  matchFaceByOverlap,
  pastedImageFile,
  serverErrorMessage,
  toEmbedReferenceResult,
  toFaceSearchResults,
  toReferenceFace,
  type DetectedFace,
} from '../../src/features/people/faceMatch';

const face = (embedding: number[], bbox: DetectedFace['bbox'] = null, index = 0): DetectedFace => ({ index, cropBase64: '', embedding, matchesCluster: false, bbox });

describe('dedupeFaceEmbeddings', () => {
  const ids = (faces: { id: string }[]) => faces.map((f) => f.id);

  it.each([
    ['a near twin (cosine above 0.85) is dropped, the first one stays', [['a', [1, 0]], ['b', [0.99, 0.1]]], ['a']],
    ['a face that is far away stays', [['a', [1, 0]], ['b', [0, 1]]], ['a', 'b']],
    ['scale does not matter, direction does', [['a', [1, 1]], ['b', [5, 5]]], ['a']],
    ['embeddings of different lengths are never twins', [['a', [1, 0]], ['b', [1, 0, 0]]], ['a', 'b']],
    ['a zero vector is similar to nothing', [['a', [0, 0]], ['b', [0, 0]], ['c', [1, 0]]], ['a', 'b', 'c']],
    // c is close to the dropped b, but not to the kept a: only kept faces count.
    ['only kept faces are compared', [['a', [1, 0]], ['b', [0.9, 0.44]], ['c', [0.7, 0.71]]], ['a', 'c']],
  ] as [string, [string, number[]][], string[]][])('%s', (_, input, kept) => {
    expect(ids(dedupeFaceEmbeddings(input.map(([id, embedding]) => ({ id, embedding }))))).toEqual(kept);
  });

  it('the threshold is strict: equal similarity keeps both', () => {
    expect(dedupeFaceEmbeddings([{ embedding: [1, 0] }, { embedding: [2, 0] }], 1)).toHaveLength(2);
  });
});

describe('matchFaceByOverlap', () => {
  const stored = { width: 160, height: 120 };
  const half = { width: 80, height: 60 };
  const chosen = { x: 100, y: 40, w: 30, h: 34 };

  it('finds the detected face in a photo analysed at another size', () => {
    const detected = [face([1], { x: 10, y: 15, w: 16, h: 16 }), face([2], { x: 50, y: 20, w: 15, h: 17 })];
    expect(matchFaceByOverlap(chosen, stored, detected, half)).toEqual([2]);
  });

  it.each([
    ['no chosen box', null, stored, half],
    ['no stored size', chosen, null, half],
    ['a stored size of zero', chosen, { width: 0, height: 120 }, half],
    ['a negative detected size', chosen, stored, { width: -80, height: 60 }],
    ['no detected size', chosen, stored, null],
    ['a size that is not a number', chosen, { width: Number.NaN, height: 120 }, half],
  ])('nothing with %s', (_, box, s, d) => {
    expect(matchFaceByOverlap(box, s, [face([2], { x: 50, y: 20, w: 15, h: 17 })], d)).toBeNull();
  });

  it('an overlap below 0.3 matches nothing; 0.3 and above matches', () => {
    const box = { x: 0, y: 0, w: 10, h: 10 };
    const size = { width: 100, height: 100 };
    // Intersection 10x2.5 of union 100+100-25: 0.14.
    expect(matchFaceByOverlap(box, size, [face([1], { x: 0, y: 7.5, w: 10, h: 10 })], size)).toBeNull();
    // Intersection 10x5 of union 150: exactly a third.
    expect(matchFaceByOverlap(box, size, [face([1], { x: 0, y: 5, w: 10, h: 10 })], size)).toEqual([1]);
  });

  it('faces without a box or an embedding are skipped; on a tie the first face wins', () => {
    const box = { x: 0, y: 0, w: 10, h: 10 };
    const size = { width: 100, height: 100 };
    const same = { x: 0, y: 0, w: 10, h: 10 };
    expect(matchFaceByOverlap(box, size, [face([9], null), face([], same), face([1], same), face([2], same)], size)).toEqual([1]);
  });
});

describe('serverErrorMessage and detection errors', () => {
  it.each([
    ['the message of a JSON body', new ApiError(409, '{"error":"name_taken","message":"Lena already exists."}'), 'Lena already exists.'],
    ['a blank message', new ApiError(400, '{"message":"   "}'), null],
    ['a message that is not text', new ApiError(400, '{"message":42}'), null],
    ['a body that is not JSON', new ApiError(500, '{oops'), null],
    ['text after the JSON body', new ApiError(500, '{"message":"x"} trailing'), null],
    ['no brace at all', new Error('Failed to fetch'), null],
    ['a plain text that is no error', '{"message":"sneaky"}', null],
    ['an object that only looks like an error', { message: '{"message":"sneaky"}' }, null],
    ['nothing', undefined, null],
  ])('%s', (_, error, expected) => {
    expect(serverErrorMessage(error)).toBe(expected);
  });

  const texts = { modelsUnavailable: 'models', fallback: 'fallback' };
  it.each([
    ['the server message wins over the status', new ApiError(503, '{"message":"Indexing is busy"}'), 'Indexing is busy'],
    ['503 without a message means missing models', new ApiError(503, 'Service Unavailable'), 'models'],
    ['503 with a JSON body but no message', new ApiError(503, '{"error":"busy"}'), 'models'],
    ['the models code under another status', new ApiError(500, '{"error":"face_models_unavailable"}'), 'models'],
    ['any other failure', new ApiError(500, 'boom'), 'fallback'],
    ['a network failure', new TypeError('Failed to fetch'), 'fallback'],
  ])('%s', (_, error, expected) => {
    expect(detectionErrorText(error, texts)).toBe(expected);
  });
});

describe('toEmbedReferenceResult', () => {
  it.each([null, 'faces', [1, 2], 7])('refuses an answer that is not an object: %j', (raw) => {
    expect(() => toEmbedReferenceResult(raw)).toThrow();
  });

  it('keeps only faces it can use and cleans the rest', () => {
    const result = toEmbedReferenceResult({
      count: 'three',
      width: 0,
      height: -5,
      faces: [
        null,
        'face',
        { embedding: [1, 'x'] },
        { embedding: [Number.NaN] },
        { embedding: [] },
        { embedding: 'not a list' },
        { index: -1, cropBase64: 'QUJD', embedding: [0.5, 0.5], matchesCluster: 'true', bbox: { x: 1, y: 2, w: 0, h: 4 } },
        { index: 7, cropBase64: '"><img src=x onerror=alert(1)>', embedding: [1], matchesCluster: true, bbox: { x: 1, y: 2, w: 3, h: 4 } },
        { cropBase64: 'javascript:alert(1)', embedding: [2], bbox: { x: '1', y: 2, w: 3, h: 4 } },
      ],
    });
    expect(result).toEqual({
      count: 3,
      width: null,
      height: null,
      faces: [
        { index: 6, cropBase64: 'QUJD', embedding: [0.5, 0.5], matchesCluster: false, bbox: null },
        { index: 7, cropBase64: '', embedding: [1], matchesCluster: true, bbox: { x: 1, y: 2, w: 3, h: 4 } },
        { index: 8, cropBase64: '', embedding: [2], matchesCluster: false, bbox: null },
      ],
    });
  });

  it('a missing face list is no faces; a count of zero stays zero', () => {
    expect(toEmbedReferenceResult({ count: 0, faces: { 0: {} }, width: 80, height: 60 })).toEqual({ count: 0, faces: [], width: 80, height: 60 });
  });
});

describe('other answers and inputs', () => {
  it('search results: entries without a usable file id, and repeats, are left out', () => {
    expect(
      toFaceSearchResults({
        results: [
          { fileId: 3, filename: 'a.jpg', mimeType: 'image/jpeg' },
          { fileId: '4', filename: 'b.jpg' },
          { fileId: -1 },
          { fileId: 1.5 },
          { fileId: Number.MAX_SAFE_INTEGER + 2 },
          { fileId: 3, filename: 'again.jpg' },
          { fileId: 5, filename: { name: 'x' }, mimeType: 9 },
          null,
        ],
      }),
    ).toEqual([
      { fileId: 3, filename: 'a.jpg', mimeType: 'image/jpeg' },
      { fileId: 5, filename: '', mimeType: null },
    ]);
  });

  it.each([null, {}, { results: 'many' }, { results: { 0: { fileId: 1 } } }, []])('search answer without a result list fails: %j', (raw) => {
    expect(() => toFaceSearchResults(raw)).toThrow();
  });

  it.each([
    [undefined, null],
    ['face', null],
    [{ cropBase64: 'QUJD' }, null],
    [{ cropBase64: 'QUJD', embedding: [1, Number.POSITIVE_INFINITY] }, null],
    [{ cropBase64: 'QUJD', embedding: [1, 2] }, { cropBase64: 'QUJD', embedding: [1, 2], matchesCluster: false }],
    [{ cropBase64: '<b>', embedding: [1] }, { cropBase64: '', embedding: [1], matchesCluster: false }],
  ])('a handed-over face %j', (raw, expected) => {
    expect(toReferenceFace(raw)).toEqual(expected);
  });

  it('a name is taken when it equals a person ignoring case and surrounding blanks', () => {
    const people = [{ name: ' Lena ' }];
    expect([isDuplicateName('lena', people), isDuplicateName('  LENA', people), isDuplicateName('Lenaa', people), isDuplicateName('  ', [{ name: '' }])]).toEqual([true, true, false, false]);
  });

  it('a pasted image without name or type becomes pasted-image.png', () => {
    const unnamed = pastedImageFile(new File([new Uint8Array([1])], ''));
    expect([unnamed.name, unnamed.type]).toEqual(['pasted-image.png', 'image/png']);
    const named = pastedImageFile(new File([new Uint8Array([1])], 'shot.jpg', { type: 'image/jpeg' }));
    expect([named.name, named.type]).toEqual(['shot.jpg', 'image/jpeg']);
  });
});
