"""What the module's tests share: the settings of hypothesis, and the built lzpack."""

import os
import subprocess

import pytest
from hypothesis import HealthCheck, settings

# Shared machines run the tests: no deadline per example, and no example database left behind.
settings.register_profile(
    "dozu", deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow]
)
settings.load_profile("dozu")


@pytest.fixture(scope="session")
def lzpack():
    """Runs the built lzpack (DOZU_LZPACK) on bytes and gives its container."""
    program = os.environ.get("DOZU_LZPACK")
    if not program:
        pytest.skip("DOZU_LZPACK names no lzpack to compare with")
    if not os.access(program, os.X_OK):
        pytest.fail("DOZU_LZPACK=%s is not an executable program" % program)

    def run(data):
        done = subprocess.run([program, "-", "-"], input=data, capture_output=True, check=True)
        return done.stdout

    return run

