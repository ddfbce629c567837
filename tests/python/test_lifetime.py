"""Deallocation: objects release everything they own, and the class keeps its count."""

import gc
import os
import sys

import pytest


def resident_kib():
    with open("/proc/self/statm") as statm:
        pages = int(statm.read().split()[1])
    return pages * 4


def churn(vc, btc, rounds):
    levels = [vc.BookLevel(float(i), 1.0) for i in range(8)]
    for _ in range(rounds):
        vc.OrderBook(btc, levels, levels, 1).bids
        ctx = vc.StrategyContext(7)
        ctx.limit_order(btc, vc.OrderSide.Buy, 1.0, 2.0)
        ctx.cancel_order("some-order-id-long-enough-to-allocate")
        ctx.subscribe_book(btc)
        vc.StressTestResult(vc.StressScenario.Custom, "x" * 40).position_impacts
        vc.HyperliquidConfig(account_address="0x" + "a" * 40, vault_address="0x" + "b" * 40)
        vc.VarResult(1.0, 1.0, 1.0, 1).component_var


@pytest.mark.timeout(600)
def test_memory_and_class_counts_stay_flat_over_a_million_objects(vc, btc):
    churn(vc, btc, 20_000)  # warm up allocator pools
    gc.collect()
    classes = [vc.OrderBook, vc.StrategyContext, vc.StressTestResult, vc.HyperliquidConfig, vc.VarResult,
               vc.BookLevel, vc.InstrumentId]
    counts = [sys.getrefcount(cls) for cls in classes]
    before = resident_kib()
    churn(vc, btc, 150_000)  # about a million objects made and released
    gc.collect()
    assert [sys.getrefcount(cls) for cls in classes] == counts
    if os.environ.get("VASKOR_ASAN") != "1":  # the sanitizer holds freed memory in quarantine
        assert resident_kib() - before < 2048
