/*
 * Server side of the TimescaleDB stand-in. Plain PostgreSQL refuses the "timescaledb"
 * option namespace, so the statements that carry it are taken here:
 *
 * - CREATE MATERIALIZED VIEW ... WITH (timescaledb.continuous): the view is created as an
 *   ordinary materialized view and recorded as a continuous aggregate in the stand-in's
 *   catalog. As with TimescaleDB, one created WITH DATA (the default) cannot be created
 *   inside a transaction block; one created WITH NO DATA is filled by
 *   refresh_continuous_aggregate (until then PostgreSQL refuses to read it).
 * - ALTER TABLE <hypertable> SET (timescaledb.compress[, ...]): the settings are recorded
 *   in the catalog (add_compression_policy checks them); the table itself is untouched.
 *   On a table that is not a hypertable the statement goes to PostgreSQL, which refuses
 *   it, as it does under TimescaleDB.
 *
 * The library is loaded through shared_preload_libraries, or in a session by the first
 * call of a stand-in function (create_hypertable calls one).
 */
#include "postgres.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/pg_type_d.h"
#include "commands/defrem.h"
#include "commands/extension.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "nodes/pg_list.h"
#include "storage/lockdefs.h"
#include "tcop/utility.h"
#include "utils/builtins.h"

PG_MODULE_MAGIC;

void _PG_init(void);
PG_FUNCTION_INFO_V1(ts_standin_load);

static ProcessUtility_hook_type previous_hook = NULL;

Datum
ts_standin_load(PG_FUNCTION_ARGS)
{
	PG_RETURN_VOID();
}

static bool
is_timescaledb_option(const DefElem *def)
{
	return def->defnamespace && strcmp(def->defnamespace, "timescaledb") == 0;
}

static bool
is_hypertable(Oid relation)
{
	Oid			argtypes[1] = {OIDOID};
	Datum		values[1] = {ObjectIdGetDatum(relation)};
	bool		found;

	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "timescaledb stand-in: SPI_connect failed");
	if (SPI_execute_with_args("SELECT 1 FROM _timescaledb_catalog.hypertable WHERE table_oid = $1",
							  1, argtypes, values, NULL, false, 1) != SPI_OK_SELECT)
		elog(ERROR, "timescaledb stand-in: could not read the hypertable catalog");
	found = SPI_processed > 0;
	SPI_finish();
	return found;
}

/*
 * ALTER TABLE <hypertable> SET (timescaledb.compress, ...) as the only subcommand: checks
 * the options as TimescaleDB does and records them. Returns false, having done nothing,
 * for every other ALTER TABLE.
 */
static bool
set_compression(AlterTableStmt *stmt)
{
	AlterTableCmd *cmd;
	ListCell   *cell;
	bool		ours = false;
	bool		others = false;
	bool		compress_given = false;
	bool		compress = false;
	char	   *segmentby = NULL;
	char	   *orderby = NULL;
	Oid			relation;
	Oid			argtypes[4] = {OIDOID, BOOLOID, TEXTOID, TEXTOID};
	Datum		values[4];
	char		nulls[4] = {' ', ' ', ' ', ' '};

	if (stmt->objtype != OBJECT_TABLE || list_length(stmt->cmds) != 1)
		return false;
	cmd = linitial_node(AlterTableCmd, stmt->cmds);
	if (cmd->subtype != AT_SetRelOptions)
		return false;
	foreach(cell, (List *) cmd->def)
	{
		if (is_timescaledb_option(lfirst_node(DefElem, cell)))
			ours = true;
		else
			others = true;
	}
	if (!ours)
		return false;
	relation = RangeVarGetRelid(stmt->relation, AccessExclusiveLock, stmt->missing_ok);
	if (!OidIsValid(relation) || !is_hypertable(relation))
		return false;
	if (others)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("only timescaledb.compress parameters allowed when specifying compression "
						"parameters for hypertable")));
	foreach(cell, (List *) cmd->def)
	{
		DefElem    *def = lfirst_node(DefElem, cell);

		if (strcmp(def->defname, "compress") == 0)
		{
			compress_given = true;
			compress = defGetBoolean(def);
		}
		else if (strcmp(def->defname, "compress_segmentby") == 0)
			segmentby = defGetString(def);
		else if (strcmp(def->defname, "compress_orderby") == 0)
			orderby = defGetString(def);
		else
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized parameter \"timescaledb.%s\"", def->defname)));
	}
	if (!compress_given)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("the option timescaledb.compress must be set to true to enable compression")));

	values[0] = ObjectIdGetDatum(relation);
	values[1] = BoolGetDatum(compress);
	values[2] = segmentby ? CStringGetTextDatum(segmentby) : (Datum) 0;
	values[3] = orderby ? CStringGetTextDatum(orderby) : (Datum) 0;
	nulls[2] = segmentby ? ' ' : 'n';
	nulls[3] = orderby ? ' ' : 'n';
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "timescaledb stand-in: SPI_connect failed");
	if (SPI_execute_with_args("UPDATE _timescaledb_catalog.hypertable SET compression_enabled = $2, "
							  "compress_segmentby = $3, compress_orderby = $4 WHERE table_oid = $1",
							  4, argtypes, values, nulls, false, 0) != SPI_OK_UPDATE)
		elog(ERROR, "timescaledb stand-in: could not record the compression settings");
	SPI_finish();
	return true;
}

static void
record_continuous_aggregate(Oid view)
{
	Oid			argtypes[1] = {OIDOID};
	Datum		values[1] = {ObjectIdGetDatum(view)};

	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "timescaledb stand-in: SPI_connect failed");
	if (SPI_execute_with_args("INSERT INTO _timescaledb_catalog.continuous_agg (view_oid) VALUES ($1)",
							  1, argtypes, values, NULL, false, 0) != SPI_OK_INSERT)
		elog(ERROR, "timescaledb stand-in: could not record the continuous aggregate");
	SPI_finish();
}

static void
standin_process_utility(PlannedStmt *pstmt, const char *query_string, bool read_only_tree,
						ProcessUtilityContext context, ParamListInfo params,
						QueryEnvironment *query_env, DestReceiver *dest, QueryCompletion *qc)
{
	Node	   *parsetree = pstmt->utilityStmt;
	bool		continuous = false;
	bool		existed = false;
	bool		handled = false;

	if (IsA(parsetree, AlterTableStmt) && OidIsValid(get_extension_oid("timescaledb", true)) &&
		set_compression((AlterTableStmt *) parsetree))
		return;

	if (IsA(parsetree, CreateTableAsStmt) &&
		((CreateTableAsStmt *) parsetree)->objtype == OBJECT_MATVIEW &&
		OidIsValid(get_extension_oid("timescaledb", true)))
	{
		CreateTableAsStmt *stmt = (CreateTableAsStmt *) parsetree;
		List	   *kept = NIL;
		ListCell   *cell;

		foreach(cell, stmt->into->options)
		{
			DefElem    *def = lfirst_node(DefElem, cell);

			if (is_timescaledb_option(def))
			{
				handled = true;
				if (strcmp(def->defname, "continuous") == 0)
					continuous = defGetBoolean(def);
				else if (strcmp(def->defname, "materialized_only") != 0)
					ereport(ERROR,
							(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							 errmsg("unrecognized parameter \"timescaledb.%s\"", def->defname)));
			}
			else
				kept = lappend(kept, def);
		}
		/* TimescaleDB fills a new continuous aggregate in transactions of its own. */
		if (continuous && !stmt->into->skipData)
			PreventInTransactionBlock(context == PROCESS_UTILITY_TOPLEVEL,
									  "CREATE MATERIALIZED VIEW ... WITH DATA");
		if (handled)
		{
			/* The tree may be shared with a cached plan: change a copy. */
			pstmt = copyObject(pstmt);
			stmt = (CreateTableAsStmt *) pstmt->utilityStmt;
			stmt->into->options = kept;
			existed = OidIsValid(RangeVarGetRelid(stmt->into->rel, NoLock, true));
			read_only_tree = false;
		}
	}

	if (previous_hook)
		previous_hook(pstmt, query_string, read_only_tree, context, params, query_env, dest, qc);
	else
		standard_ProcessUtility(pstmt, query_string, read_only_tree, context, params, query_env, dest, qc);

	if (handled && continuous && !existed)
	{
		CreateTableAsStmt *stmt = (CreateTableAsStmt *) pstmt->utilityStmt;

		record_continuous_aggregate(RangeVarGetRelid(stmt->into->rel, NoLock, false));
	}
}

void
_PG_init(void)
{
	previous_hook = ProcessUtility_hook;
	ProcessUtility_hook = standin_process_utility;
}
