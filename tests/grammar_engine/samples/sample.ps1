# PowerShell sample
<#
  Block comment
#>
param(
    [Parameter(Mandatory = $true)]
    [string]$Name,
    [int]$Count = 3
)

function Get-Greeting {
    [CmdletBinding()]
    param([string]$Who = "world")
    return "Hello, $Who! $(Get-Date -Format yyyy)"
}

$items = @(1, 2, 3)
$table = @{ Key = 'value'; Other = $null }
foreach ($i in $items) {
    if ($i -gt 1 -and $Name -ne '') {
        Write-Host (Get-Greeting -Who $Name) -ForegroundColor Green
    }
}
$here = @"
Here-string with $Name
"@
Get-ChildItem -Path C:\Temp | Where-Object { $_.Length -gt 1kb } | Select-Object Name
