"""A run of the native program held inside its first message box: its
standard error is a pipe that is already full, so the worker waits in its
write until the pipe is drained. Imported by the e2e scripts' Python."""
import os
import subprocess
import time


def start_held(command, **popen_arguments):
    """The program started with a full pipe as standard error, and the pipe's
    read end, which drain() empties."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    try:
        while True:
            os.write(write_end, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(write_end, True)
    child = subprocess.Popen(command, stderr=write_end, **popen_arguments)
    os.close(write_end)
    return child, read_end


def waits_in(child, place):
    """True when a thread of the child waits in the kernel function `place`."""
    tasks = "/proc/%d/task" % child.pid
    try:
        return any(place in open("%s/%s/wchan" % (tasks, t)).read() for t in os.listdir(tasks))
    except OSError:
        return False


def wait_until_held(child, seconds=30):
    """True once the child is seen waiting in its message box's write."""
    deadline = time.monotonic() + seconds
    while not waits_in(child, "pipe_write") and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    return waits_in(child, "pipe_write")


def drain(read_end):
    """All the pipe holds until the child closes it."""
    output = b""
    while chunk := os.read(read_end, 65536):
        output += chunk
    return output
