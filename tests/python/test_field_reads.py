"""Field reads of the read-only records: numbers and flags held as objects and read by the
interpreter's slot path, enumeration and record fields copied on every read, the texts of a
refused assignment, and records whose objects cannot all be made."""

import dis
import subprocess
import sys
import textwrap
import types

import pytest


def records(vc, btc):
    """(record, its number and flag fields, its enumeration / record / list fields)"""
    buy = vc.OrderSide.Buy
    level = vc.BookLevel(100.0, 2)
    return [
        (vc.QuoteTick(btc, 100.0, 1, 101.5, 2.0, 7), ["bid_price", "bid_size", "ask_price", "ask_size", "timestamp_ns"],
         ["instrument_id"]),
        (vc.TradeTick(btc, 100.0, 0.5, buy, 2**64 - 1), ["price", "quantity", "timestamp_ns"], ["instrument_id", "side"]),
        (vc.OrderBook(btc, [level], [level], 3), ["timestamp_ns"], ["instrument_id", "bids", "asks"]),
        (vc.Bar(btc, 1.0, 2.0, 0.5, 1.5, 10.0, 4), ["open", "high", "low", "close", "volume", "timestamp_ns"],
         ["instrument_id"]),
        (vc.Order("o1", btc, buy, vc.OrderType.Limit, 2.0, 101.0), ["price", "quantity", "filled_quantity", "created_ns"],
         ["instrument_id", "side", "order_type", "state"]),
        (vc.Order("o2", btc, buy, vc.OrderType.Market, 2.0), ["price"], []),  # None shared as well
        (vc.Fill("f", "o", btc, buy, 1.0, 2.0, 0.01, True, 5), ["price", "quantity", "commission", "is_maker"],
         ["instrument_id", "side"]),
        (vc.Position(btc, vc.PositionSide.Long, 1.0, 100.0, 0.0, 5.0),
         ["quantity", "avg_entry_price", "realized_pnl", "unrealized_pnl"], ["instrument_id", "side"]),
    ]


def test_numbers_are_shared_and_the_rest_copied_on_every_read(vc, btc):
    for record, shared, copied in records(vc, btc):
        name = type(record).__name__
        for field in shared:
            descriptor = vars(type(record))[field]
            assert isinstance(descriptor, types.MemberDescriptorType), (name, field)
            assert getattr(record, field) is getattr(record, field), (name, field)
        for field in copied:
            first, second = getattr(record, field), getattr(record, field)
            assert first is not second and type(first) is type(second), (name, field)
            if isinstance(first, list):
                assert all(a is not b for a, b in zip(first, second)), (name, field)
    # Ints given for float fields come back as the float the record holds; a float given is kept.
    quote = records(vc, btc)[0][0]
    assert (type(quote.bid_size), quote.bid_size, quote.timestamp_ns) == (float, 1.0, 7)
    price = float("101.25")
    assert vc.QuoteTick(btc, price, 1.0, 2.0, 1.0, 1).bid_price is price


def test_number_reads_specialise_to_slot_loads(vc, btc):
    quote = vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1)

    def read(q):
        return q.bid_price

    for _ in range(1000):
        read(quote)
    loads = [i.opname for i in dis.get_instructions(read, adaptive=True) if i.opname.startswith("LOAD_ATTR")]
    assert loads == ["LOAD_ATTR_SLOT"]


def test_refused_assignments_keep_their_texts(vc, btc):
    # A number member and a copied field refuse alike; other names take the interpreter's words.
    no_dict = " and no __dict__ for setting new attributes" if sys.version_info >= (3, 13) else ""
    quote = vc.QuoteTick(btc, 100.0, 1.0, 101.0, 2.0, 1)
    cases = [
        ("bid_price", AttributeError, "attribute 'bid_price' of 'builtins.QuoteTick' objects is not writable"),
        ("timestamp_ns", AttributeError, "attribute 'timestamp_ns' of 'builtins.QuoteTick' objects is not writable"),
        ("instrument_id", AttributeError, "attribute 'instrument_id' of 'builtins.QuoteTick' objects is not writable"),
        ("mid_price", AttributeError, "'builtins.QuoteTick' object attribute 'mid_price' is read-only"),
        ("extra", AttributeError, "'builtins.QuoteTick' object has no attribute 'extra'" + no_dict),
    ]
    for name, error, text in cases:
        for act in (lambda: setattr(quote, name, 1.0), lambda: delattr(quote, name)):
            with pytest.raises(error) as refusal:
                act()
            assert str(refusal.value) == text, name
    with pytest.raises(TypeError):
        setattr(quote, 1, 1.0)
    assert quote.bid_price == 100.0


def test_records_made_as_memory_runs_out_raise_and_leak_nothing():
    # Fails each allocation of a record in turn: every attempt gives a whole record or
    # MemoryError, and the class's reference count comes back to where it was.
    code = textwrap.dedent("""
        import sys
        import _testcapi
        import vaskor_core as vc
        btc = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
        class Stamp:  # not an int itself: the record makes its own int for the slot
            def __index__(self):
                return 2**62
        args = (btc, 100.25, 1.5, 101.75, 2.5, Stamp())
        refs = sys.getrefcount(vc.QuoteTick)
        failed = 0
        for n in range(40):
            _testcapi.set_nomemory(n, n + 1)
            try:
                quote = vc.QuoteTick(*args)
            except MemoryError:
                failed += 1
            else:
                _testcapi.remove_mem_hooks()
                assert (quote.bid_price, quote.ask_size, quote.timestamp_ns) == (100.25, 2.5, 2**62)
                del quote
            finally:
                _testcapi.remove_mem_hooks()
        assert sys.getrefcount(vc.QuoteTick) == refs, (sys.getrefcount(vc.QuoteTick), refs)
        print(failed)
    """)
    pytest.importorskip("_testcapi")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert int(out.stdout) >= 2  # the record and its int; floats may come from a free list
