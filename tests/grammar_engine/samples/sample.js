// JavaScript sample
import { readFile } from 'fs/promises';
const re = /ab+c/gi;
let count = 0x1F + 1_000 + 3.5e-2;

/**
 * Adds numbers.
 * @param {number} a first
 */
export default async function add(a, b = 2, ...rest) {
  const obj = { key: `template ${a + b} text`, 'quoted': null, [computed]: undefined };
  return rest.reduce((sum, x) => sum + x, a + b);
}

class Animal extends Base {
  #secret = 1;
  static create() { return new this(); }
  get name() { return this.#secret; }
}

for (const [k, v] of Object.entries({ a: 1 })) {
  if (k === 'a' && v !== 2) console.log(k, v);
}
try { throw new Error("boom"); } catch (e) { /* ignore */ }
