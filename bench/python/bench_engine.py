"""Engine and LiveNode calls against a pure-Python class doing the same bookkeeping, in
one run: Engine.on_trade and Engine.tick on a running simulated engine, LiveNode.submit_order
(state, breaker admission, daily-loss check, numbering) and LiveNode.is_ready."""

import collections
import threading
import time

import vaskor_core as vc
from harness import ns_per_op, report


class PyEngine:
    """Simulated engine: one lock, four queues served from the last, a bounded drain."""

    def __init__(self, instance_id="vaskor-1", simulated=True, max_events_per_tick=1000):
        self.instance_id = instance_id
        self.simulated = simulated
        self.max_events_per_tick = max_events_per_tick
        self.lock = threading.Lock()
        self.queues = [collections.deque() for _ in range(4)]
        self.strategies = []
        self.timers = {}
        self.simulated_time_ns = 0
        self.state = "Idle"

    def now(self):
        return self.simulated_time_ns if self.simulated else time.time_ns()

    def start(self):
        with self.lock:
            if self.state in ("Idle", "Stopped"):
                self.state = "Running"

    def pop_next(self):
        for queue in reversed(self.queues):
            if queue:
                return queue.popleft()
        return None

    def tick(self):
        with self.lock:
            if self.state != "Running":
                return 0
            now = self.now()
            commands = []
            for strategy in self.strategies:
                for timer in self.timers.get(strategy.id, ()):
                    if now >= timer.next_fire_ns:
                        commands.extend(strategy.on_timer(timer.name))
                        timer.next_fire_ns = now + timer.interval_ms * 1_000_000
            for _ in range(self.max_events_per_tick):
                if self.pop_next() is None:
                    break
            return len(commands)

    def on_trade(self, instrument, price, quantity, side, time_ns):
        event = ("trade", instrument, float(price), float(quantity), side, time_ns)
        with self.lock:
            now = self.now()
            commands = []
            for strategy in self.strategies:
                commands.extend(strategy.on_market_event(now, event))


class PyBreaker:
    def __init__(self, recovery_ms=30000, half_open_max_calls=3):
        self.state = "Closed"
        self.opened_at = None
        self.recovery_ns = recovery_ms * 1_000_000
        self.half_open_calls = 0
        self.half_open_max_calls = half_open_max_calls
        self.rejected = 0
        self.total_successes = 0
        self.lock = threading.Lock()

    def current(self):
        with self.lock:
            if self.state == "Open" and self.opened_at is not None:
                if time.monotonic_ns() - self.opened_at > self.recovery_ns:
                    self.state = "HalfOpen"
                    self.half_open_calls = 0
            return self.state

    def allow_request(self):
        state = self.current()
        if state == "Closed":
            return True
        if state == "HalfOpen":
            self.half_open_calls += 1
            if self.half_open_calls <= self.half_open_max_calls:
                return True
        self.rejected += 1
        return False

    def record_success(self):
        self.total_successes += 1
        self.current()


class PyNode:
    def __init__(self, instance_id, max_daily_loss=5000.0):
        self.instance_id = instance_id
        self.max_daily_loss = max_daily_loss
        self.breaker = PyBreaker()
        self.state_lock, self.pnl_lock, self.orders_lock = threading.Lock(), threading.Lock(), threading.Lock()
        self.state = "Trading"
        self.daily_pnl = 0.0
        self.total_orders = 0

    def submit_order(self, instrument, side, order_type, quantity, price=None):
        with self.state_lock:
            state = self.state
        if state != "Trading":
            raise RuntimeError(f"Cannot submit order - not in trading state. State: {state}")
        if not self.breaker.allow_request():
            raise RuntimeError("Circuit breaker is open - orders blocked")
        with self.pnl_lock:
            pnl = self.daily_pnl
        if not pnl >= -self.max_daily_loss:
            raise RuntimeError(f"Daily loss limit exceeded: {pnl} < -{self.max_daily_loss}")
        with self.orders_lock:
            self.total_orders += 1
            order_id = f"{self.instance_id}_{self.total_orders}"
            self.breaker.record_success()
        return order_id

    def is_ready(self):
        with self.state_lock:
            state = self.state
        admitted = self.breaker.allow_request()
        with self.pnl_lock:
            pnl = self.daily_pnl
        return pnl > -self.max_daily_loss and state == "Trading" and admitted


def main():
    btc = vc.InstrumentId(vc.Venue.Hyperliquid, "BTC", vc.InstrumentType.Perp)
    buy, limit = vc.OrderSide.Buy, vc.OrderType.Limit

    engine = vc.Engine(vc.EngineConfig(simulated_mode=True))
    engine.start()
    py_engine = PyEngine()
    py_engine.start()

    node = vc.LiveNode(vc.LiveNodeConfig("alpha", vc.Venue.Hyperliquid))
    node.connect()
    node.start_trading()
    py_node = PyNode("alpha")

    g = dict(engine=engine, py_engine=py_engine, node=node, py_node=py_node, btc=btc, buy=buy, limit=limit)
    rows = []
    for label, ours, theirs in [
        ("Engine.on_trade", "engine.on_trade(btc, 50000.0, 0.01, buy, 1)",
         "py_engine.on_trade(btc, 50000.0, 0.01, buy, 1)"),
        ("Engine.tick (running, nothing queued)", "engine.tick()", "py_engine.tick()"),
        ("LiveNode.submit_order", "node.submit_order(btc, buy, limit, 0.01, 50000.0)",
         "py_node.submit_order(btc, buy, limit, 0.01, 50000.0)"),
        ("LiveNode.is_ready", "node.is_ready()", "py_node.is_ready()"),
    ]:
        rows.append((label, ns_per_op(ours, globals=g), [("pure Python", ns_per_op(theirs, globals=g))]))
    report("engine and live node, per call", rows)


if __name__ == "__main__":
    main()
