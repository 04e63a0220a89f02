package org.example;
import java.util.List;
/** Javadoc with {@code x}. */
@Deprecated
public final class Greeter<T extends Comparable<T>> implements Runnable {
  private static final int LIMIT = 0x10;
  public void run() {
    String s = "hi \"there\"";  // comment
    List<T> xs = List.of();
    for (int i = 0; i < LIMIT; i++) { if (s.isEmpty()) throw new IllegalStateException(); }
  }
}
