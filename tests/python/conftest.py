import pytest

import vaskor_core


@pytest.fixture(scope="session")
def vc():
    return vaskor_core


@pytest.fixture
def btc(vc):
    return vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
