/*
 * Server side of the TimescaleDB stand-in: accepts the "timescaledb.continuous" option
 * of CREATE MATERIALIZED VIEW (which plain PostgreSQL refuses as an unknown option
 * namespace), creates the view as an ordinary materialized view and records it as a
 * continuous aggregate in the stand-in's catalog.
 *
 * The library is loaded through shared_preload_libraries, or in a session by the first
 * call of a stand-in function (create_hypertable calls one).
 */
#include "postgres.h"

#include "catalog/namespace.h"
#include "catalog/pg_type_d.h"
#include "commands/defrem.h"
#include "commands/extension.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "nodes/parsenodes.h"
#include "nodes/pg_list.h"
#include "tcop/utility.h"

PG_MODULE_MAGIC;

void _PG_init(void);
PG_FUNCTION_INFO_V1(ts_standin_load);

static ProcessUtility_hook_type previous_hook = NULL;

Datum
ts_standin_load(PG_FUNCTION_ARGS)
{
	PG_RETURN_VOID();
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

			if (def->defnamespace && strcmp(def->defnamespace, "timescaledb") == 0)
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
