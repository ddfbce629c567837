"""Mistakes a type checker must flag before the script runs. Each function holds one; the
line carries `# mistake: <mypy error code>`. Called, each one fails at run time too.
"""

import vaskor_core as vc

BTC = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)


def str_where_a_float_goes() -> None:
    vc.QuoteTick(BTC, "50000.0", 1.5, 50010.0, 2.0, 0)  # mistake: arg-type


def int_where_an_enumeration_goes() -> None:
    vc.TradeTick(BTC, 50000.0, 0.1, 0, 0)  # mistake: arg-type


def missing_argument() -> None:
    vc.Bar(BTC, 1.0, 2.0, 0.5, 1.5, 10.0)  # mistake: call-arg


def unknown_keyword() -> None:
    vc.StrategyContext(0).limit_order(BTC, vc.OrderSide.Buy, 1.0, 1.0, tif=vc.TimeInForce.IOC)  # mistake: call-arg


def unknown_member() -> None:
    vc.QuoteTick(BTC, 50000.0, 1.5, 50010.0, 2.0, 0).mid_prise()  # mistake: attr-defined


def assignment_to_read_only_field() -> None:
    vc.QuoteTick(BTC, 50000.0, 1.5, 50010.0, 2.0, 0).bid_price = 49000.0  # mistake: misc


def attribute_of_a_result_that_may_be_none() -> None:
    print(vc.OrderBook(BTC, [], [], 0).best_bid().price)  # mistake: union-attr


def ordering_of_enumeration_values() -> None:
    print(vc.OrderSide.Buy < vc.OrderSide.Sell)  # mistake: operator


MISTAKES = [
    str_where_a_float_goes,
    int_where_an_enumeration_goes,
    missing_argument,
    unknown_keyword,
    unknown_member,
    assignment_to_read_only_field,
    attribute_of_a_result_that_may_be_none,
    ordering_of_enumeration_values,
]
