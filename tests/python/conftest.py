import pytest

import vaskor_core


@pytest.fixture
def vc():
    return vaskor_core
