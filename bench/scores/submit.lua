-- wrk script: every request is one finished run from a random phone.
-- Most device ids belong to the seeded players (seed-0 .. seed-N-1); NEW_PERCENT of them are phones
-- the service has never seen, with random ids as real phones have. Scores run to twice the seeded
-- range, so three in four submissions from a known phone beat its best and really rewrite its row.
-- Usage: wrk ... -s submit.lua URL -- PLAYERS NEW_PERCENT

local threadCount = 0

function setup(thread)
    threadCount = threadCount + 1
    thread:set("threadSeed", threadCount)
end

function init(args)
    players = tonumber(args[1] or "1000000")
    newPercent = tonumber(args[2] or "10")
    math.randomseed(threadSeed * 7919 + os.time())
end

function request()
    local device
    if math.random(1, 100) <= newPercent then
        device = string.format("new-%08x%08x", math.random(0, 0x7fffffff), math.random(0, 0x7fffffff))
    else
        device = "seed-" .. math.random(0, players - 1)
    end
    local score = math.random(0, 2000000)
    return wrk.format("GET", "/Vendrakoli.aspx?application=tolvex&score=" .. score ..
        "&playername=Runner+" .. device .. "&deviceid=" .. device .. "&country=Norway&os=Android")
end

-- wrk's own summary stops at p99; the tail beyond it is where a pause of the service shows.
function done(summary, latency, requests)
    io.write(string.format("p99.9 %.2fms\n", latency:percentile(99.9) / 1000))
end
