-- TimescaleDB stand-in: the part of TimescaleDB's SQL interface the market-data schema
-- uses, over plain tables and materialized views. Nothing is partitioned into chunks or
-- compressed; hypertables, compression settings, continuous aggregates and policies are
-- recorded in a catalog so that repeated calls behave as TimescaleDB's do. The rules by
-- which TimescaleDB refuses a statement are kept where the schema could break them: a
-- hypertable's unique indexes include its time column, a compression policy needs
-- compression enabled, and a continuous aggregate filled at creation cannot be created
-- inside a transaction block. Statements with "timescaledb." options, which plain
-- PostgreSQL refuses, are taken by the server library (timescaledb_standin.c).

\echo Use "CREATE EXTENSION timescaledb" to load this file. \quit

CREATE SCHEMA _timescaledb_catalog;

CREATE TABLE _timescaledb_catalog.hypertable (
    id                   SERIAL PRIMARY KEY,
    table_oid            REGCLASS NOT NULL UNIQUE,
    time_column          NAME     NOT NULL,
    chunk_time_interval  INTERVAL NOT NULL,
    -- ALTER TABLE ... SET (timescaledb.compress[, timescaledb.compress_segmentby = '...',
    -- timescaledb.compress_orderby = '...']), as given
    compression_enabled  BOOLEAN  NOT NULL DEFAULT FALSE,
    compress_segmentby   TEXT,
    compress_orderby     TEXT
);

CREATE TABLE _timescaledb_catalog.continuous_agg (
    view_oid  REGCLASS PRIMARY KEY
);

CREATE TABLE _timescaledb_catalog.compression_policy (
    job_id          SERIAL PRIMARY KEY,
    hypertable_oid  REGCLASS NOT NULL UNIQUE,
    compress_after  TEXT     NOT NULL
);

-- Loads the server library (the continuous-aggregate and compression options) into the session.
CREATE FUNCTION _timescaledb_catalog.load_standin() RETURNS void
    AS 'MODULE_PATHNAME', 'ts_standin_load' LANGUAGE C STRICT;

CREATE FUNCTION create_hypertable(
    relation             REGCLASS,
    time_column_name     NAME,
    chunk_time_interval  INTERVAL DEFAULT INTERVAL '7 days',
    if_not_exists        BOOLEAN  DEFAULT FALSE,
    migrate_data         BOOLEAN  DEFAULT FALSE)
RETURNS TABLE (hypertable_id INTEGER, schema_name NAME, table_name NAME, created BOOLEAN)
LANGUAGE plpgsql AS $$
DECLARE
    existing     INTEGER;
    column_type  REGTYPE;
    column_num   SMALLINT;
    not_null     BOOLEAN;
    has_rows     BOOLEAN;
BEGIN
    PERFORM _timescaledb_catalog.load_standin();
    IF (SELECT c.relkind FROM pg_class c WHERE c.oid = relation) <> 'r' THEN
        RAISE EXCEPTION 'invalid relation type for "%": must be a table', relation
            USING ERRCODE = 'wrong_object_type';
    END IF;
    SELECT h.id INTO existing FROM _timescaledb_catalog.hypertable h WHERE h.table_oid = relation;
    IF existing IS NULL THEN
        SELECT a.atttypid::regtype, a.attnum, a.attnotnull INTO column_type, column_num, not_null
        FROM pg_attribute a
        WHERE a.attrelid = relation AND a.attname = time_column_name AND NOT a.attisdropped AND a.attnum > 0;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'column "%" does not exist', time_column_name USING ERRCODE = 'undefined_column';
        END IF;
        IF column_type NOT IN ('timestamptz'::regtype, 'timestamp'::regtype, 'date'::regtype,
                               'smallint'::regtype, 'integer'::regtype, 'bigint'::regtype) THEN
            RAISE EXCEPTION 'invalid type for dimension "%"', time_column_name
                USING ERRCODE = 'invalid_parameter_value';
        END IF;
        -- Rows of one key may land in different chunks, which no index spans: every unique
        -- index (primary key and unique constraints included) must have the time column
        -- among its key columns.
        IF EXISTS (SELECT 1 FROM pg_index i
                   WHERE i.indrelid = relation AND (i.indisunique OR i.indisexclusion)
                     AND NOT column_num = ANY ((i.indkey::SMALLINT[])[0:i.indnkeyatts - 1])) THEN
            RAISE EXCEPTION 'cannot create a unique index without the column "%" (used in partitioning)',
                time_column_name USING ERRCODE = 'invalid_table_definition';
        END IF;
        EXECUTE format('SELECT EXISTS (SELECT 1 FROM %s)', relation) INTO has_rows;
        IF has_rows AND NOT migrate_data THEN
            RAISE EXCEPTION 'table "%" is not empty', relation
                USING HINT = 'You can migrate data by specifying ''migrate_data => true'' when calling this function.';
        END IF;
        IF NOT not_null THEN
            EXECUTE format('ALTER TABLE %s ALTER COLUMN %I SET NOT NULL', relation, time_column_name);
        END IF;
        INSERT INTO _timescaledb_catalog.hypertable (table_oid, time_column, chunk_time_interval)
        VALUES (relation, time_column_name, chunk_time_interval)
        RETURNING id INTO existing;
        RETURN QUERY SELECT existing, n.nspname, c.relname, TRUE
            FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = relation;
        RETURN;
    END IF;
    IF NOT if_not_exists THEN
        RAISE EXCEPTION 'table "%" is already a hypertable', relation USING ERRCODE = 'duplicate_object';
    END IF;
    RAISE NOTICE 'table "%" is already a hypertable, skipping', relation;
    RETURN QUERY SELECT existing, n.nspname, c.relname, FALSE
        FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.oid = relation;
END
$$;

CREATE FUNCTION add_compression_policy(
    hypertable      REGCLASS,
    compress_after  ANYELEMENT,
    if_not_exists   BOOLEAN DEFAULT FALSE)
RETURNS INTEGER
LANGUAGE plpgsql AS $$
DECLARE
    job         INTEGER;
    compressed  BOOLEAN;
BEGIN
    SELECT h.compression_enabled INTO compressed FROM _timescaledb_catalog.hypertable h WHERE h.table_oid = hypertable;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'table "%" is not a hypertable', hypertable USING ERRCODE = 'undefined_table';
    END IF;
    IF NOT compressed THEN
        RAISE EXCEPTION 'compression not enabled on hypertable "%"',
            (SELECT c.relname FROM pg_class c WHERE c.oid = hypertable)
            USING ERRCODE = 'feature_not_supported',
                  HINT = 'Enable compression before adding a compression policy.';
    END IF;
    SELECT p.job_id INTO job FROM _timescaledb_catalog.compression_policy p WHERE p.hypertable_oid = hypertable;
    IF job IS NOT NULL THEN
        IF NOT if_not_exists THEN
            RAISE EXCEPTION 'compression policy already exists for hypertable "%"', hypertable
                USING ERRCODE = 'duplicate_object';
        END IF;
        RAISE NOTICE 'compression policy already exists for hypertable "%", skipping', hypertable;
        RETURN job;
    END IF;
    INSERT INTO _timescaledb_catalog.compression_policy (hypertable_oid, compress_after)
    VALUES (hypertable, compress_after::TEXT)
    RETURNING job_id INTO job;
    RETURN job;
END
$$;

CREATE PROCEDURE refresh_continuous_aggregate(
    continuous_aggregate  REGCLASS,
    window_start          TIMESTAMPTZ,
    window_end            TIMESTAMPTZ)
LANGUAGE plpgsql AS $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM _timescaledb_catalog.continuous_agg a WHERE a.view_oid = continuous_aggregate) THEN
        RAISE EXCEPTION 'relation "%" is not a continuous aggregate', continuous_aggregate
            USING ERRCODE = 'wrong_object_type';
    END IF;
    -- The stand-in materializes the whole view; the window is not narrowed.
    EXECUTE format('REFRESH MATERIALIZED VIEW %s', continuous_aggregate);
END
$$;

-- Buckets aligned as TimescaleDB aligns them (origin Monday 2000-01-03).
CREATE FUNCTION time_bucket(bucket_width INTERVAL, ts TIMESTAMPTZ) RETURNS TIMESTAMPTZ
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT date_bin(bucket_width, ts, TIMESTAMPTZ '2000-01-03 00:00:00+00') $$;

CREATE FUNCTION time_bucket(bucket_width INTERVAL, ts TIMESTAMP) RETURNS TIMESTAMP
    LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE
    AS $$ SELECT date_bin(bucket_width, ts, TIMESTAMP '2000-01-03 00:00:00') $$;

-- first(value, time) and last(value, time): the value at the earliest or latest time.
CREATE TYPE _timescaledb_catalog.value_at AS (value DOUBLE PRECISION, at TIMESTAMPTZ);

CREATE FUNCTION _timescaledb_catalog.first_step(state _timescaledb_catalog.value_at, value DOUBLE PRECISION,
                                                at TIMESTAMPTZ)
RETURNS _timescaledb_catalog.value_at LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE
        WHEN at IS NULL THEN state
        WHEN state IS NULL OR (state).at IS NULL OR at < (state).at THEN ROW(value, at)::_timescaledb_catalog.value_at
        ELSE state
    END
$$;

CREATE FUNCTION _timescaledb_catalog.last_step(state _timescaledb_catalog.value_at, value DOUBLE PRECISION,
                                               at TIMESTAMPTZ)
RETURNS _timescaledb_catalog.value_at LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
    SELECT CASE
        WHEN at IS NULL THEN state
        WHEN state IS NULL OR (state).at IS NULL OR at > (state).at THEN ROW(value, at)::_timescaledb_catalog.value_at
        ELSE state
    END
$$;

CREATE FUNCTION _timescaledb_catalog.value_of(state _timescaledb_catalog.value_at) RETURNS DOUBLE PRECISION
    LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT (state).value $$;

CREATE AGGREGATE first(DOUBLE PRECISION, TIMESTAMPTZ) (
    SFUNC = _timescaledb_catalog.first_step,
    STYPE = _timescaledb_catalog.value_at,
    FINALFUNC = _timescaledb_catalog.value_of
);

CREATE AGGREGATE last(DOUBLE PRECISION, TIMESTAMPTZ) (
    SFUNC = _timescaledb_catalog.last_step,
    STYPE = _timescaledb_catalog.value_at,
    FINALFUNC = _timescaledb_catalog.value_of
);
