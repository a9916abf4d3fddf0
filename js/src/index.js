// DOZU containers in JavaScript: lzpack's bytes, packed and unpacked in WebAssembly.
import {createDozu} from './api.js';
import {loadCodec} from './wasm.js';

export {DozuError} from './api.js';

const dozu = createDozu(await loadCodec());

export const {pack, unpack, compress, decompress, readHeader} = dozu;
export const wasmFlavor = dozu.flavor;
