// The job machinery of the process, created once: the status hub the jobs
// report to, their single-run guards and the background tasks they run on.
#pragma once

#include "jobs/single_run_guard.h"
#include "jobs/status_hub.h"
#include "jobs/task_runner.h"

namespace auralcrate::jobs {

struct JobRuntime {
    JobStatusHub status;
    JobGuards guards;
    // The owner waits for these (tasks.waitAll()) before it destroys anything
    // a task uses.
    JobTasks tasks;
};

}  // namespace auralcrate::jobs
