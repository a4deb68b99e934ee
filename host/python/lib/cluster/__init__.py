"""Running the per-file work of a run on the workers of an existing Dask cluster: the
connection and its checks, and the batches (`fanout`); what a worker runs (`worker_tasks`);
how a path seen here is seen there (`path_map`). The plan, the journal, the checkpoint and
every change on disk stay with the command."""
