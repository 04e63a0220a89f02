-module(demo).
-export([fact/1]).
% comment
fact(0) -> 1;
fact(N) when N > 0 -> N * fact(N - 1).
greet(Name) -> io:format("Hello ~s~n", [Name]), {ok, 'atom'}.
