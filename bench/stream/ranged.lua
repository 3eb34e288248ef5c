-- Range requests of one file at random offsets, each with an "X-Forwarded-For"
-- address of its own (65536 per wrk thread) so the rate limiter of 600
-- requests per minute and address never caps the run.
--   wrk ... -s ranged.lua URL -- FILE_SIZE CHUNK_SIZE [SESSION]

local next_thread = 0

function setup(thread)
    thread:set("id", next_thread)
    next_thread = next_thread + 1
end

local size, chunk, cookie
local counter = 0

function init(args)
    size = tonumber(args[1])
    chunk = tonumber(args[2])
    cookie = args[3]
    math.randomseed(1000 + id)
end

function request()
    counter = (counter + 1) % 65536
    local first = math.random(0, size - chunk)
    local headers = {
        ["X-Forwarded-For"] = string.format("10.%d.%d.%d", id % 256, math.floor(counter / 256), counter % 256),
        ["Range"] = string.format("bytes=%d-%d", first, first + chunk - 1),
    }
    if cookie and cookie ~= "" then headers["Cookie"] = "session=" .. cookie end
    return wrk.format("GET", nil, headers)
end

function done(summary, latency, requests)
    local seconds = summary.duration / 1e6
    io.write(string.format("megabytes_per_second %.1f\n", summary.bytes / seconds / 1e6))
    io.write(string.format("requests_per_second %.0f\n", summary.requests / seconds))
    io.write(string.format("latency_p50_us %d\n", latency:percentile(50)))
    io.write(string.format("latency_p90_us %d\n", latency:percentile(90)))
    io.write(string.format("latency_p99_us %d\n", latency:percentile(99)))
    io.write(string.format("latency_max_us %d\n", latency.max))
    io.write(string.format("non_2xx %d\n", summary.errors.status))
end
