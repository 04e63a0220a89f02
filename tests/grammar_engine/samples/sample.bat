@echo off
REM comment
:: another
set NAME=world
if "%NAME%"=="world" (
  echo Hello %NAME%
) else goto :end
:end
setlocal enabledelayedexpansion
copy /y a.txt b.txt >> log.txt
echo 100%% done ^& more
if exist "out\" rmdir /s /q out
call :sub "arg one" 2
exit /b 0
:sub
echo %~1 %2
goto :eof
for %%f in (*.log) do (
  echo %%~nf
)
FOR /F "tokens=1,2" %%A IN (list.txt) DO call :sub %%A %%B
