{ Reads numbers and prints their statistics }
program Stats;

{$mode objfpc}{$H+}

uses
  SysUtils, Math;

const
  MaxItems = 100;

type
  TValues = array[1..MaxItems] of Double;

var
  Values: TValues;
  Count, I: Integer;
  Total: Double;

function Mean(const A: TValues; N: Integer): Double;
var
  K: Integer;
begin
  Result := 0.0;
  for K := 1 to N do
    Result := Result + A[K];
  if N > 0 then
    Result := Result / N;
end;

procedure Report(const Name: string; Value: Double);
begin
  WriteLn(Format('%-8s %10.3f', [Name, Value]));
end;

begin
  Count := 0;
  // read until end of input or a full table
  while (not Eof) and (Count < MaxItems) do
  begin
    Inc(Count);
    ReadLn(Values[Count]);
  end;
  Total := 0;
  for I := 1 to Count do Total := Total + Values[I];
  Report('sum', Total);
  Report('mean', Mean(Values, Count));
  (* done *)
  if Count = 0 then Halt(1);
end.
