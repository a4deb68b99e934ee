"""`--scheduler` and `--path-map`: the Dask cluster a run's files are classified on, connected
and checked before anything else is asked of it."""

from __future__ import annotations

from lib.cli.context import Context
from lib.cli.errors import CLUSTER_NOT_USABLE, USAGE, CliError

SCHEDULER_ENV = "DASK_SCHEDULER_ADDRESS"


def cluster_for(ctx: Context):
    """The connected ClusterFanout, or None when no scheduler is given."""
    address = getattr(ctx.args, "scheduler", None) or ctx.environ.get(SCHEDULER_ENV)
    if not address:
        return None
    from lib.cluster.fanout import ClusterError, connect
    from lib.cluster.path_map import PathMap, PathMapError

    try:
        path_map = PathMap.parse(getattr(ctx.args, "path_map", None))
    except PathMapError as error:
        raise CliError(str(error), USAGE)
    try:
        return connect(address, path_map)
    except ClusterError as error:
        raise CliError(ctx.out.t("the cluster cannot be used: {error}; nothing was changed", error=error),
                       CLUSTER_NOT_USABLE)
