// Reads parts of the input for the worker that runs the program, on a thread of
// its own: the bytes come from the file while the program works on the part
// before, and reach it as buffers handed over, not copied.
//
// Messages in: {job, blob, index, start, end}: read blob.slice(start, end).
// Messages out: {job, index, buffer} (the ArrayBuffer, transferred), or
// {job, index, error} when the part cannot be read.
'use strict';

self.onmessage = async (event) => {
  const {job, blob, index, start, end} = event.data;
  try {
    const buffer = await blob.slice(start, end).arrayBuffer();
    self.postMessage({job, index, buffer}, [buffer]);
  } catch (e) {
    self.postMessage({job, index, error: String(e && e.message || e)});
  }
};
