"""Runs the module's tests with pytest. Without pytest: status 77 (CTest's skip),
or 1 under CI=true, where every test must run."""
import sys

try:
    import pytest
except ImportError:
    print("no pytest for " + sys.executable + " (apt-get install python3-pytest)")
    sys.exit(1 if __import__("os").environ.get("CI") == "true" else 77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", sys.argv[1]]))
