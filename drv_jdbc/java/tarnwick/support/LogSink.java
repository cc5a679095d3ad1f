package tarnwick.support;

import java.util.logging.ConsoleHandler;
import java.util.logging.Handler;
import java.util.logging.LogManager;
import java.util.logging.LogRecord;
import java.util.logging.Logger;
import java.util.logging.SimpleFormatter;

/**
 * Keeps the VM's java.util.logging records (JDBC drivers log through it) off
 * the application's stderr: the root logger loses its console handlers and
 * gets this handler, which hands each record to the driver's log as one line.
 * The driver's log writes to its trace file when tracing is on and drops the
 * line otherwise. The native method is registered by the driver.
 */
public final class LogSink extends Handler {
  private final SimpleFormatter format = new SimpleFormatter();

  /** One finished line at the record's java.util.logging level value. */
  private static native void line(int level, String text);

  /** Replaces the root logger's console handlers by a LogSink. */
  public static void install() {
    Logger root = LogManager.getLogManager().getLogger("");
    if (root == null) {
      return;
    }
    for (Handler handler : root.getHandlers()) {
      if (handler instanceof ConsoleHandler) {
        root.removeHandler(handler);
      }
    }
    root.addHandler(new LogSink());
  }

  @Override
  public void publish(LogRecord record) {
    if (record == null || !isLoggable(record)) {
      return;
    }
    try {
      StringBuilder text = new StringBuilder();
      text.append(record.getLevel().getName()).append(' ').append(record.getLoggerName()).append(": ")
          .append(format.formatMessage(record));
      if (record.getThrown() != null) {
        text.append(" (").append(record.getThrown()).append(')');
      }
      line(record.getLevel().intValue(), text.toString().replace('\r', ' ').replace('\n', ' '));
    } catch (RuntimeException | LinkageError e) {
      // A log line is never worth a failure of the code that logged it.
    }
  }

  @Override
  public void flush() {}

  @Override
  public void close() {}
}
