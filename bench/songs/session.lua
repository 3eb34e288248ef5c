-- GET requests with the session cookie and an "X-Forwarded-For" address of
-- their own (65536 per wrk thread), so the rate limiter never caps the run.
--   wrk ... -s session.lua URL -- SESSION

local next_thread = 0

function setup(thread)
    thread:set("id", next_thread)
    next_thread = next_thread + 1
end

local cookie
local counter = 0

function init(args)
    cookie = args[1]
end

function request()
    counter = (counter + 1) % 65536
    return wrk.format("GET", nil, {
        ["X-Forwarded-For"] = string.format("10.%d.%d.%d", id % 256, math.floor(counter / 256), counter % 256),
        ["Cookie"] = "session=" .. cookie,
    })
end

function done(summary, latency, requests)
    local seconds = summary.duration / 1e6
    io.write(string.format("requests_per_second %.0f\n", summary.requests / seconds))
    io.write(string.format("latency_p50_us %d\n", latency:percentile(50)))
    io.write(string.format("latency_p99_us %d\n", latency:percentile(99)))
    io.write(string.format("non_2xx %d\n", summary.errors.status))
end
