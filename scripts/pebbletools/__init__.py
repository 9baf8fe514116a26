"""The project's Python tools: the commands in scripts/ are thin wrappers around the
modules here, and the modules share the helpers for what they all do alike: reading a
referee record (records), running the referee and logging the machine's load beside it
(referee), and drawing plots with matplotlib (plots)."""
import os

# The repository's top folder (this package lives in its scripts/ folder).
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
