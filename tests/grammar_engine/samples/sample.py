#!/usr/bin/env python3
"""Module docstring with 'quotes'."""
import os
from typing import Optional

CONSTANT = 42  # a comment
PI = 3.14159j

@decorator(arg=1)
class Shape(Base, metaclass=Meta):
    """Class docstring."""

    def __init__(self, name: str, sides: int = 3) -> None:
        self.name = name
        self._sides = sides

    async def area(self, *args, **kwargs) -> Optional[float]:
        value = f"{self.name!r}: {self._sides:>4} über"
        raw = rb'\d+\n'
        if value and not None or True:
            return await compute(lambda x: x ** 2, [1, 2, 3])
        return None


def main():
    try:
        data = {"key": [1, 2.5, -3e10], 'other': (None,)}
        print(len(data), os.path.join("a", "b"))
    except (ValueError, KeyError) as exc:
        raise RuntimeError("failed") from exc
    finally:
        pass


if __name__ == "__main__":
    main()
