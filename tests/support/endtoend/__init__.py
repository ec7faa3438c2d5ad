"""The tools that the end-to-end scripts share: checks and waits
(checks.py), the program in a tmux pane of the test's own (panes.py), the
private sound server that a script runs under and a server that never
answers (servers.py), and sound captured from a sink's monitor with what is
measured in it (captures.py, which needs numpy).

The tests find this package on PYTHONPATH, which CMake sets for every test
of tests/ (qvk_python_path); by hand:

    PYTHONPATH=tests/support python3 tests/terminal/e2e_terminal.py PROGRAM CASE
"""

from endtoend.checks import Checks, check, check_and_say, running, wait_for
from endtoend.panes import (PROMPT, TITLE, Cell, Tmux, TmuxServer, to_name_prompt,
                            wait_for_opening)
from endtoend.servers import SilentServer, kill_server, null_sink, pactl, stream_states

__all__ = ["Checks", "check", "check_and_say", "running", "wait_for", "PROMPT", "TITLE", "Cell",
           "Tmux", "TmuxServer", "to_name_prompt", "wait_for_opening", "SilentServer",
           "kill_server", "null_sink", "pactl", "stream_states"]
