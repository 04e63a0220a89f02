// TypeScript sample
import type { Readable } from "stream";

export interface Point<T = number> {
  readonly x: T;
  y?: T;
}

type Shape = { kind: "circle"; radius: number } | { kind: "square"; size: number };

enum Direction { Up = 1, Down, Left = "left" }

export abstract class Store<K extends string, V> implements Iterable<V> {
  private items = new Map<K, V>();
  constructor(protected readonly name: string) {}
  abstract load(key: K): Promise<V | undefined>;
  *[Symbol.iterator](): Iterator<V> { yield* this.items.values(); }
}

function area(s: Shape): number {
  switch (s.kind) {
    case "circle": return Math.PI * s.radius ** 2;
    default: return (s as { size: number }).size;
  }
}

const generic = <T,>(x: T): T[] => [x];
let value: unknown = null as unknown as string;
declare module "x" { export const y: number; }
