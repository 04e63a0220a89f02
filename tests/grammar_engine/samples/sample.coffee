# Word frequency report
fs = require 'fs'
{basename} = require 'path'

class Counter
  constructor: (@minLength = 3) ->
    @counts = {}

  add: (word) ->
    return if word.length < @minLength
    @counts[word] = (@counts[word] ? 0) + 1

  top: (n = 10) ->
    pairs = ([w, c] for own w, c of @counts)
    pairs.sort (a, b) -> b[1] - a[1]
    pairs[0...n]

###
Reads every file named on the command line.
###
main = (files...) ->
  counter = new Counter 4
  for file in files when file.endsWith '.txt'
    text = fs.readFileSync file, 'utf8'
    counter.add w.toLowerCase() for w in text.split /\W+/
    console.log "read #{basename file} (#{text.length} chars)"
  for [word, count], i in counter.top()
    console.log "#{i + 1}. #{word}: #{count}"
  unless files.length then console.error 'no files'

main process.argv[2..]...
