"""The market-data record classes as Python sees them without a venue reply: their
fields in order, read-only, and the signatures and docs of their methods. What the
records hold is checked through the C++ conversions."""

import types

import pytest

FIELDS = {
    "HyperliquidCandle": ["timestamp", "open", "high", "low", "close", "volume", "num_trades"],
    "HyperliquidMeta": ["symbols", "collateral_token"],
    "HyperliquidAsset": ["name", "sz_decimals", "max_leverage"],
    "HyperliquidSpotMeta": ["tokens", "markets"],
    "HyperliquidSpotToken": ["name", "sz_decimals", "wei_decimals", "index", "token_id", "is_canonical", "full_name"],
    "HyperliquidSpotMarket": ["name", "index", "tokens", "is_canonical"],
    "HyperliquidOutcomeMeta": ["outcomes"],
    "HyperliquidOutcome": ["outcome", "name", "description", "side_specs"],
    "HyperliquidOutcomeSideSpec": ["name"],
    "HyperliquidL2Level": ["price", "size", "num_orders"],
    "HyperliquidL2BookUpdate": ["coin", "timestamp_ms", "bids", "asks", "best_bid", "best_ask", "mid_price",
                                "spread", "spread_bps", "total_bid_size", "total_ask_size", "imbalance"],
    "HyperliquidL2BookStream": ["coin", "is_testnet"],
}

METHODS = {
    "HyperliquidCandle": [("to_bar", "($self, instrument_id)", None)],
    "HyperliquidMeta": [("symbol_names", "($self)", None), ("get_asset", "($self, name)", None)],
    "HyperliquidSpotMeta": [("token_names", "($self)", None), ("market_names", "($self)", None)],
    "HyperliquidOutcomeMeta": [("outcome_names", "($self)", None)],
    "HyperliquidOutcome": [
        ("get_encoding", "($self, side)", None),
        ("get_asset_id", "($self, side)", None),
        ("get_coin", "($self, side)", 'e.g. "#1230" for outcome 123 side 0'),
        ("get_token_name", "($self, side)", 'e.g. "+1230" for outcome 123 side 0'),
    ],
    "HyperliquidL2BookStream": [("next_update", "($self, timeout_ms=1000)", None)],
}

TEXT_FORMS = {"HyperliquidCandle", "HyperliquidAsset", "HyperliquidL2BookUpdate"}
# Number fields of read-only records are object members; the others getset descriptors.
FIELD_DESCRIPTORS = (types.GetSetDescriptorType, types.MemberDescriptorType)


@pytest.mark.parametrize("name", list(FIELDS))
def test_fields_are_descriptors_in_order(vc, name):
    cls = getattr(vc, name)
    descriptors = [key for key, value in vars(cls).items() if isinstance(value, FIELD_DESCRIPTORS)]
    assert descriptors == FIELDS[name]


@pytest.mark.parametrize("name", list(FIELDS))
def test_methods_and_text_forms(vc, name):
    cls = getattr(vc, name)
    methods = [key for key, value in vars(cls).items() if isinstance(value, types.MethodDescriptorType)]
    assert methods == [method for method, _, _ in METHODS.get(name, [])]
    for method, signature, doc in METHODS.get(name, []):
        assert getattr(cls, method).__text_signature__ == signature
        assert getattr(cls, method).__doc__ == doc
    assert ("__repr__" in vars(cls)) == (name in TEXT_FORMS)


def test_registered_right_after_the_client(vc):
    names = list(vc.__all__)
    start = names.index("HyperliquidClient")
    assert names[start:start + 13] == ["HyperliquidClient", *FIELDS]

